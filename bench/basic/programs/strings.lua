S = ""
for I = 1, 20000 do
  S = S .. "x"
end
print(#S)
