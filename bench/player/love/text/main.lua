-- The player's text game: 1,000 short texts a frame drawn with
-- love.graphics.print in an 8-pixel font, other numbers every frame,
-- as fast as frames go. Prints the same figures as the player's
-- measurement, and the process's peak resident memory.
local frames_wanted = 150

local function peak_rss_mb()
    local status = io.open("/proc/self/status")
    if not status then return 0 end
    for line in status:lines() do
        local kb = line:match("^VmHWM:%s+(%d+)")
        if kb then
            status:close()
            return tonumber(kb) / 1024
        end
    end
    status:close()
    return 0
end

local function draw_frame(f)
    love.graphics.clear(0, 0, 0, 1)
    for i = 0, 999 do
        local row = i % 48
        local col = math.floor(i / 48) * 4
        love.graphics.print(" " .. ((i + f) % 1000), col * 8, row * 10)
    end
end

function love.run()
    love.graphics.setNewFont(8)
    local start, cpu = love.timer.getTime(), os.clock()
    local f = 0
    return function()
        love.event.pump()
        for name in love.event.poll() do
            if name == "quit" then return 0 end
        end
        f = f + 1
        draw_frame(f)
        love.graphics.present()
        if f == frames_wanted then
            local wall, used = love.timer.getTime() - start, os.clock() - cpu
            print(string.format("frames %d seconds %.3f fps %.2f cpu_ms %.3f peak_rss_mb %.1f", f,
                wall, f / wall, used * 1000 / f, peak_rss_mb()))
            return 0
        end
    end
end
