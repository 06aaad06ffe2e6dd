' Starfield Painter: shapes, frames, palettes and scenes.
SCREEN 320, 240, 2, 2, "Starfield Painter"
RANDOMIZE TIMER
PALETTE 16, 255, 200, 40
palette 17, 40, 40, 90, 255
COLOR 15, 0

DIM starX(50) AS INTEGER
DIM starY(50) AS INTEGER
FOR i = 0 TO 49
    starX(i) = INT(RND * 320)
    starY(i) = INT(RND * 240)
NEXT i

ship = MUTATION((0, -10), (8, 8), (0, 4), (-8, 8))
SET MUTATION ship BEHAVIOR "wobble"

BEGIN SCENE "title"
    CLS 17 EFFECT(FADE) SPEED 2
    BEGIN FRAME
    CIRCLE (160, 90), 40, 16, 16
    CIRCLE (160, 90), 44, 15
    LINE (60, 150)-(260, 170), 15, B
    LINE (62, 152)-(258, 168), 16, BF
    END FRAME
    PAUSE
END SCENE

frames = 0
DO
    BEGIN FRAME
    CLS 0
    FOR i = 0 TO 49
        starY(i) = starY(i) + 1 + (i MOD 3)
        IF starY(i) > 240 THEN starY(i) = 0
        PSET (starX(i), starY(i)), 15 - (i MOD 3)
    NEXT i
    PRESET (starX(0), starY(0))
    POLYGON ship, 16, 1 ROTATE(frames * 2) SCALE(1.5, 1.5) OFFSET(160, 200)
    POLYGON ((0, 0) UV (0, 0), (32, 0) UV (1, 0), (16, 24) UV (0.5, 1)), 15, 1, "hull", OFFSET(20, 20)
    POLYGON ship, 16, UV((0, 0), (1, 0), (1, 1), (0, 1), SCALE(0.5, 0.5)), ROTATE(45, 0, 0)
    SET MUTATIONPOINT ship, 0, 0, -10 - (frames MOD 4)
    LINE (0, 230)-(320, 230), 16
    END FRAME
    frames = frames + 1
    IF frames MOD 600 = 0 THEN CLS EFFECT(WIPEX) SPEED 4 SIZE 8 ELSE COLOR 15
LOOP UNTIL INKEY$ = "q"

CLS TOIMAGE("shot") EFFECT("ripple")
SET MUTATION ship BEHAVIOR NONE
END
