-- The player's "moved" game: 4,000, then 16,000, then 64,000 sprites of a 4
-- by 4 picture, each moved by the program once a frame (a SpriteBatch, LÖVE's
-- fastest way), 1,920,000 sprite moves for every size, as fast as frames can
-- be drawn. Prints the same lines as the player's measurement: the size and
-- frame count, then the processor seconds the size took.
local moves = 1920000

local function run(count)
    local frames = math.floor(moves / count)
    local sprites = {}
    for i = 0, count - 1 do
        sprites[i + 1] = {x = 20 + (i * 37) % 596, y = 20 + (i * 53) % 436}
    end
    local batch = love.graphics.newSpriteBatch(dot, count, "stream")
    for i = 1, count do batch:add(sprites[i].x, sprites[i].y) end
    print(string.format("moved %d frames %d", count, frames))
    local start, cpu = love.timer.getTime(), os.clock()
    for f = 1, frames do
        love.event.pump()
        for name in love.event.poll() do
            if name == "quit" then return false end
        end
        local d = f % 40
        for i = 1, count do
            local s = sprites[i]
            batch:set(i, 20 + ((i - 1) * 37 + d) % 596, s.y)
        end
        love.graphics.clear(0, 0, 0, 1)
        love.graphics.draw(batch)
        love.graphics.present()
    end
    local wall, used = love.timer.getTime() - start, os.clock() - cpu
    print(string.format("frames %d seconds %.3f fps %.2f cpu_ms %.3f cpu_s %.3f", frames, wall,
        frames / wall, used * 1000 / frames, used))
    batch:release()
    return true
end

function love.run()
    local data = love.image.newImageData(4, 4)
    data:mapPixel(function() return 1, 0.33, 0.33, 1 end)
    dot = love.graphics.newImage(data)
    return function()
        local count = 4000
        for _ = 1, 3 do
            if not run(count) then return 0 end
            count = count * 4
        end
        return 0
    end
end
