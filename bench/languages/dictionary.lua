-- A table of 100,000 integer keys: each inserted, then each read back.
local d = {}
local count = 0
for i = 0, 99999 do
  if d[i] == nil then count = count + 1 end
  d[i] = i * 2
end
local total = 0
for i = 0, 99999 do
  total = total + d[i]
end
print(count)
print(total)
