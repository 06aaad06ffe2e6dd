function FIB(N)
  if N < 2 then
    return N
  end
  return FIB(N - 1) + FIB(N - 2)
end
T = 0
for K = 1, 20 do
  T = T + FIB(20)
end
print(T)
