' 1,000 texts a frame, each placed with LOCATE and drawn with GPRINT in the
' default 8-pixel font, as fast as the program goes (nothing waits for the
' display); every frame shows other numbers. Prints how many such frames the
' program drew a second.
SCREEN 640, 480
FRAMES = 150
PRINT "#bench start"
T0 = TIMER
FOR F = 1 TO FRAMES
    BEGIN FRAME
    CLS
    FOR I = 0 TO 999
        LOCATE I MOD 48, (I \ 48) * 4
        GPRINT STR$((I + F) MOD 1000)
    NEXT I
    END FRAME
NEXT F
T1 = TIMER
PRINT "#bench stop"
PRINT "#bench program_fps " + STR$(FRAMES / (T1 - T0))
