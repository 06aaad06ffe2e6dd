-- array.bas in Lua as its users write it: state in locals.
local A = {}
local S = 0
for R = 1, 10 do
  for P = 0, 19 do
    for I = P * 50000, P * 50000 + 49999 do
      A[I] = I % 10
    end
  end
  for P = 0, 19 do
    for I = P * 50000, P * 50000 + 49999 do
      S = S + A[I]
    end
  end
end
print(S)
