-- The player's tile-map game in LÖVE: the same 100 by 100 map of 16-pixel
-- tiles in a SpriteBatch of the visible tiles, rebuilt when the scroll
-- crosses a tile, scrolling diagonally one step a frame for ten seconds at
-- (at most) 60 frames a second.
local seconds = 10
local map_w, map_h, tile = 100, 100, 16
local cols, rows = 640 / tile + 1, 480 / tile + 1

function love.load()
    local text = love.filesystem.read("map.json")
    local data = text:match('"data":%[([^%]]*)%]')
    map = {}
    for n in data:gmatch("%d+") do map[#map + 1] = tonumber(n) end
    tiles = love.graphics.newImage("tiles.png")
    tiles:setFilter("nearest", "nearest")
    quads = {}
    for t = 0, tiles:getWidth() / tile - 1 do
        quads[t + 1] = love.graphics.newQuad(t * tile, 0, tile, tile, tiles:getDimensions())
    end
    batch = love.graphics.newSpriteBatch(tiles, cols * rows)
    built_x, built_y = -1, -1
end

local function build(tx, ty)
    batch:clear()
    for r = 0, rows - 1 do
        for c = 0, cols - 1 do
            local mx, my = tx + c, ty + r
            if mx < map_w and my < map_h then
                local t = map[my * map_w + mx + 1]
                if t > 0 then batch:add(quads[t], c * tile, r * tile) end
            end
        end
    end
    built_x, built_y = tx, ty
end

function love.run()
    love.load()
    local start, cpu = love.timer.getTime(), os.clock()
    local next_frame = start
    local frames, x = 0, 0
    return function()
        love.event.pump()
        for name in love.event.poll() do
            if name == "quit" then return 0 end
        end
        x = x + 1
        local sx, sy = x % 960, math.floor(x / 2) % 1120
        local tx, ty = math.floor(sx / tile), math.floor(sy / tile)
        if tx ~= built_x or ty ~= built_y then build(tx, ty) end
        love.graphics.clear(0, 0, 0, 1)
        love.graphics.draw(batch, -(sx % tile), -(sy % tile))
        love.graphics.present()
        frames = frames + 1
        local now = love.timer.getTime()
        if now - start >= seconds then
            local wall, used = now - start, os.clock() - cpu
            print(string.format("frames %d seconds %.3f fps %.2f cpu_ms %.3f", frames, wall,
                frames / wall, used * 1000 / frames))
            return 0
        end
        next_frame = next_frame + 1 / 60
        if next_frame > now then love.timer.sleep(next_frame - now) else next_frame = now end
    end
end
