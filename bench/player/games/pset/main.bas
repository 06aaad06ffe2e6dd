' 100,000 single pixels a frame between BEGIN FRAME and END FRAME: rows of
' four PSETs and a PRESET; prints how many such frames it drew a second. The
' inner BEGIN FRAME only starts the statement budget afresh.
SCREEN 640, 480
FRAMES = 60
PRINT "#bench start"
T0 = TIMER
FOR F = 1 TO FRAMES
    BEGIN FRAME
    CLS
    FOR H = 0 TO 1
        BEGIN FRAME
        FOR J = H * 10000 TO H * 10000 + 9999
            X = (J MOD 128) * 5
            Y = (J \ 128 + F) MOD 480
            C = (J + F) MOD 15
            PSET (X, Y), C + 1
            PSET (X + 1, Y), (C + 1) MOD 15 + 1
            PSET (X + 2, Y), (C + 2) MOD 15 + 1
            PSET (X + 3, Y), (C + 3) MOD 15 + 1
            PRESET (X + 4, Y)
        NEXT J
        END FRAME
    NEXT H
    END FRAME
NEXT F
T1 = TIMER
PRINT "#bench stop"
PRINT "#bench program_fps " + STR$(FRAMES / (T1 - T0))
