-- loop.bas in Lua as its users write it: state in locals.
local S = 0
for J = 1, 1000 do
  for I = 1, 50000 do
    S = S + (I * I) % 7
  end
end
print(S)
