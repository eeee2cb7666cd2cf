-- A sum over 10 million integers: the cost of a loop, an addition and an assignment.
local s = 0
for i = 1, 10000000 do
  s = s + i
end
print(s)
