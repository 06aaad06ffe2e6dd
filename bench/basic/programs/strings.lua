-- strings.bas in Lua as its users write it: state in locals.
local S = ""
for J = 1, 2 do
  for I = 1, 20000 do
    S = S .. "x"
  end
end
print(#S)
