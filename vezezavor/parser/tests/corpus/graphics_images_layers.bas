' Parallax Runner: images, sprite sheets, drawing into images and layers.
SCREEN 640, 360, "Parallax Runner"
LOADPNG "assets/sky.png", "sky"
LOADIMG "assets/hills.png", "hills"
LOADIMG "assets/runner.png", "runner" AS SPRITESHEET(24, 32)
NEWIMAGE "trail", 64, 16, 0
NEWIMAGE "sparks", 32, 8, 0 AS SPRITESHEET(8, 8)

DATA "heart"
0, 8, 8, 0, 0, 8, 8, 0
8, 12, 12, 8, 8, 12, 12, 8
0, 8, 12, 12, 12, 12, 8, 0
0, 0, 8, 12, 12, 8, 0, 0
END DATA
ASIMAGE "heart", 8, 4, "heart"

' Draw a gradient into the trail image, then go back to the screen.
SET IMAGE "trail"
FOR x = 0 TO 63
    LINE (x, 0)-(x, 15), 16 + x \ 8
NEXT x
SETIMAGE ""
TEXTTOIMAGE "title", "PARALLAX RUNNER", "big", 14
TOSPRITESHEET "runall", "runner", "trail", "heart"

CREATE LAYER 1, 640, 360
CREATE LAYER 2, 640, 360
CREATELAYER 3, 1280, 360
SET LAYER 1, ALPHA(1), WRAPX ON
SET LAYER 2, WRAPX, WRAPY OFF
SET LAYER 3, ALPHA(0.8) SHADER "heat", @strength = 0.3, @speed = 2
SET CURSOR "heart", 4, 4

skyX = 0
hillX = 0
frame = 0
WHILE NOT KEYDOWN("escape")
    skyX = skyX + 1
    hillX = hillX + 3
    SET SCROLL 1, (skyX, 0)
    SET SCROLL 2, (hillX, 0)
    BEGIN FRAME
    PUTIMAGE (0, 0), "sky"
    PUTIMAGE (0, 200), "hills", ALPHA(0.9)
    PUTIMAGE (100, 280), "runner", frame MOD 8 SCALE(2, 2)
    PUTIMAGE (100, 280), "runner", (frame + 1) MOD 8, FLIPX, ALPHA(0.3), ORIGIN(12, 16)
    PUTIMAGE (60, 300), "trail" REGION(0, 0, 32, 16) ROTATE(frame, 16, 8)
    PUTIMAGE (8, 8), "heart" SCALETO(24, 12) FLIPY
    PUTIMAGE (320, 20), "title", ORIGIN
    GETIMAGE "snap", (0, 0)-(63, 63)
    END FRAME
    frame = frame + 1
WEND

SET CURSOR OFF
SET LAYER 3 SHADER NONE
RESET LAYERS
FREE IMAGE "snap"
FREEIMAGE "trail"
FREE LAYER 3
