-- fib.bas in Lua as its users write it: a local function and locals.
local function FIB(N)
  if N < 2 then
    return N
  end
  return FIB(N - 1) + FIB(N - 2)
end
local T = 0
for K = 1, 1000 do
  T = T + FIB(21)
end
print(T)
