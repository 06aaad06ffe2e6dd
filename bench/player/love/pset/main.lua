-- 100,000 single pixels a frame, every fifth one cleared to transparent, in
-- one of two ways: plotted into an ImageData that is then uploaded and drawn
-- ("imagedata", LÖVE's fastest way), or drawn as one batch of coloured points
-- ("points"). Prints the same figures as the player's measurement.
local mode
local palette = {}
local frames_wanted = 60

function love.load()
    mode = love.arg.parseGameArguments(arg)[1] or "imagedata"
    for i = 1, 15 do
        palette[i] = {((i * 83) % 256) / 255, ((i * 151) % 256) / 255, ((i * 199) % 256) / 255, 1}
    end
    data = love.image.newImageData(640, 480)
    image = love.graphics.newImage(data)
    points = {}
end

-- The player's game: rows of four coloured pixels and a cleared one.
local function plot(f, set)
    for j = 0, 19999 do
        local x, y = (j % 128) * 5, (math.floor(j / 128) + f) % 480
        local c = (j + f) % 15
        set(x, y, palette[c + 1])
        set(x + 1, y, palette[(c + 1) % 15 + 1])
        set(x + 2, y, palette[(c + 2) % 15 + 1])
        set(x + 3, y, palette[(c + 3) % 15 + 1])
        set(x + 4, y, nil)
    end
end

local function draw_frame(f)
    if mode == "points" then
        local n = 0
        plot(f, function(x, y, c)
            n = n + 1
            local p = points[n] or {}
            points[n] = p
            p[1], p[2] = x + 0.5, y + 0.5
            if c then
                p[3], p[4], p[5], p[6] = c[1], c[2], c[3], c[4]
            else
                p[3], p[4], p[5], p[6] = 0, 0, 0, 0
            end
        end)
        love.graphics.clear(0, 0, 0, 1)
        love.graphics.points(points)
    else
        data:mapPixel(function() return 0, 0, 0, 0 end)
        plot(f, function(x, y, c)
            if c then
                data:setPixel(x, y, c[1], c[2], c[3], c[4])
            else
                data:setPixel(x, y, 0, 0, 0, 0)
            end
        end)
        image:replacePixels(data)
        love.graphics.clear(0, 0, 0, 1)
        love.graphics.draw(image)
    end
end

function love.run()
    love.load()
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
            print(string.format("frames %d seconds %.3f fps %.2f cpu_ms %.3f", f, wall, f / wall,
                used * 1000 / f))
            return 0
        end
    end
end
