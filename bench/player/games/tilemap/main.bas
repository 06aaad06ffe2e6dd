' A 100 by 100 map of 16-pixel tiles scrolling diagonally under a 640 by 480
' screen, one step a frame, for ten seconds.
SCREEN 640, 480
LOADIMG "tiles.png", "tiles" AS SPRITESHEET(16, 16)
CREATE MAP ("map.json") AS LAYER 1
SET LAYER 1
DELAY 500
PRINT "#bench start"
T0 = TIMER
X = 0
DO
    X = X + 1
    SET SCROLL X MOD 960, (X \ 2) MOD 1120
    DELAY 16
LOOP UNTIL TIMER - T0 >= 10
PRINT "#bench stop"
