-- The player's shapes game: 2,500 lines and 2,500 circle outlines a frame in
-- palette colours, the picture moving every frame, as fast as frames go.
-- Prints the same figures as the player's measurement, and the process's
-- peak resident memory.
local frames_wanted = 60
local palette = {}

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
    for i = 0, 2499 do
        local x = (i * 37 + f * 3) % 640
        local y = (i * 53) % 480
        love.graphics.setColor(palette[i % 15 + 1])
        love.graphics.line(x + 0.5, y + 0.5, x + 20.5, y + i % 15 + 0.5)
        love.graphics.setColor(palette[(i + f) % 15 + 1])
        love.graphics.circle("line", 640 - x + 0.5, y + 0.5, 3 + i % 6)
    end
end

function love.run()
    for i = 1, 15 do
        palette[i] = {((i * 83) % 256) / 255, ((i * 151) % 256) / 255, ((i * 199) % 256) / 255, 1}
    end
    love.graphics.setLineWidth(1)
    love.graphics.setLineStyle("rough")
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
