S = 0
for J = 1, 1000 do
  for I = 1, 50000 do
    S = S + (I * I) % 7
  end
end
print(S)
