-- 20,000 sprites of a 4 by 4 picture, every one on screen and swinging like
-- the player's BOSCILLATE behaviour, for ten seconds at (at most) 60 frames a
-- second: moved in a SpriteBatch ("batch", LÖVE's fastest way) or drawn one
-- by one ("draw"). Prints the same figures as the player's measurement.
local count = 20000
local seconds = 10

function love.load()
    mode = love.arg.parseGameArguments(arg)[1] or "batch"
    local data = love.image.newImageData(4, 4)
    data:mapPixel(function() return 1, 0.33, 0.33, 1 end)
    dot = love.graphics.newImage(data)
    sprites = {}
    for i = 0, count - 1 do
        sprites[i + 1] = {x = 20 + (i * 37) % 596, y = 20 + (i * 53) % 436}
    end
    batch = love.graphics.newSpriteBatch(dot, count, "stream")
    for i = 1, count do batch:add(sprites[i].x, sprites[i].y) end
end

function love.run()
    love.load()
    local start, cpu = love.timer.getTime(), os.clock()
    local next_frame = start
    local frames, tick = 0, 0
    return function()
        love.event.pump()
        for name in love.event.poll() do
            if name == "quit" then return 0 end
        end
        tick = tick + 1
        local dx, dy = 20 * math.sin(tick * 0.05), 20 * math.sin(tick * 0.05)
        love.graphics.clear(0, 0, 0, 1)
        if mode == "draw" then
            for i = 1, count do
                local s = sprites[i]
                love.graphics.draw(dot, s.x + dx, s.y + dy)
            end
        else
            for i = 1, count do
                local s = sprites[i]
                batch:set(i, s.x + dx, s.y + dy)
            end
            love.graphics.draw(batch)
        end
        love.graphics.present()
        frames = frames + 1
        local now = love.timer.getTime()
        if now - start >= seconds then
            local wall, used = now - start, os.clock() - cpu
            print(string.format("frames %d seconds %.3f fps %.2f cpu_ms %.3f", frames, wall,
                frames / wall, used * 1000 / frames))
            return 0
        end
        -- Paced to 60 frames a second, as the player paces its presentation.
        next_frame = next_frame + 1 / 60
        if next_frame > now then love.timer.sleep(next_frame - now) else next_frame = now end
    end
end
