-- 100,000 calls of a shared method and a property, the twin of a call into a plug-in.
local Display = {}
Display.__index = Display
function Display.MainDisplay() return setmetatable({width = 1440}, Display) end
function Display:PixelsWide() return self.width end

local n = 0
for i = 1, 100000 do
  n = n + Display.MainDisplay():PixelsWide()
end
print(n)
