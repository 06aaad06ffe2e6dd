' Dungeon Crawl: a tile map on a layer, scrolled with the hero.
SCREEN 480, 270, 3, 3, "Dungeon Crawl"
LOADIMG "assets/tiles.png", "tiles" AS SPRITESHEET(16, 16)
CREATE MAP ("maps/level1.json") AS LAYER 1, SPEED 0.5, WRAPX
CREATE MAP ("maps/level1.json", 1) AS LAYER 2
CREATE MAP("maps/overlay.json") AS LAYER 3, WRAPX, WRAPY, SPEED 8

DIM solidAt(40, 30) AS INTEGER
FOR MAPDATA LAYER 2 "maps/level1.json" AS tile, col, row
    IF tile > 0 THEN solidAt(col, row) = 1
NEXT MAPDATA

heroX = 32
heroY = 32
camX = 0
camY = 0
DO
    IF KEYDOWN("right") AND solidAt((heroX + 16) \ 16, heroY \ 16) = 0 THEN heroX = heroX + 2
    IF KEYDOWN("left") AND solidAt((heroX - 1) \ 16, heroY \ 16) = 0 THEN heroX = heroX - 2
    camX = heroX - 240
    IF camX < 0 THEN camX = 0
    SET SCROLL 1, (camX / 2, camY)
    SET SCROLL 2, (camX, camY)
    SET SCROLL 3, camX
    BEGIN FRAME
    ' The minimap draws the same tiles small.
    PUTIMAGE (400, 8), "tiles", MAP(solidAt, 0, 0, 39, 29), SCALE(0.25, 0.25), ALPHA(0.7)
    PUTIMAGE (heroX - camX, heroY), "tiles", 42
    END FRAME
LOOP WHILE heroX < 620

FREE LAYER 1
FREE LAYER 2
