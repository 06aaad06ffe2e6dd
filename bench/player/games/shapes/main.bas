' 2,500 lines and 2,500 circle outlines a frame, as fast as the program goes
' (nothing waits for the display); the picture moves every frame. Prints how
' many such frames the program drew a second.
SCREEN 640, 480
FRAMES = 60
PRINT "#bench start"
T0 = TIMER
FOR F = 1 TO FRAMES
    BEGIN FRAME
    CLS
    FOR I = 0 TO 2499
        X = (I * 37 + F * 3) MOD 640
        Y = (I * 53) MOD 480
        LINE (X, Y)-(X + 20, Y + (I MOD 15)), I MOD 15 + 1
        CIRCLE (640 - X, Y), 3 + I MOD 6, (I + F) MOD 15 + 1
    NEXT I
    END FRAME
NEXT F
T1 = TIMER
PRINT "#bench stop"
PRINT "#bench program_fps " + STR$(FRAMES / (T1 - T0))
