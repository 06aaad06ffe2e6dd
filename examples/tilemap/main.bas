' A tile map and a hero, both loaded from this folder: the map scrolls
' under the hero, then any key ends the program.
SCREEN 320, 200, "Tile map"
LOADIMG "hero.png", "hero"
CREATE MAP ("map.json") AS LAYER 1
CREATE LAYER 2, 320, 200
SET LAYER 2
PUTIMAGE (152, 92), "hero"
SET LAYER 1
FOR X = 0 TO 40 STEP 2
    SET SCROLL X, 0
    DELAY 16
NEXT
PAUSE
