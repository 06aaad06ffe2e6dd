' Sprites that the program moves itself: 4,000, then 16,000, then 64,000 of
' them, each moved once a frame with MOVE SPRITE. None has a behaviour, but
' one is defined, as in a game, so the behaviour tick runs beside the
' program. Every size moves 1,920,000 sprites in all; player_run gives the
' processor time of each, so the cost of one sprite moved for one frame is
' that time over 1,920,000. Sprites go in blocks of 4,000 with a YIELD after
' each, the statement budget's due, the same share at every size.
SCREEN 640, 480
NEWIMAGE 4, 4, 12, "dot"
BEHAVIOR "wave"
    BOSCILLATE AMPLITUDE 20, 20 SPEED 0.05
END BEHAVIOR
MOVES = 1920000
BLOCK = 4000
COUNT = 4000
FOR P = 1 TO 3
    FRAMES = MOVES \ COUNT
    BEGIN FRAME
    FOR B = 0 TO COUNT - 1 STEP BLOCK
        FOR I = B TO B + BLOCK - 1
            SET SPRITE I, 20 + (I * 37) MOD 596, 20 + (I * 53) MOD 436, "dot"
            SHOW SPRITE I
        NEXT I
        YIELD
    NEXT B
    END FRAME
    DELAY 500
    PRINT "#bench moved " + STR$(COUNT) + " frames " + STR$(FRAMES)
    PRINT "#bench start"
    FOR F = 1 TO FRAMES
        BEGIN FRAME
        D = F MOD 40
        FOR B = 0 TO COUNT - 1 STEP BLOCK
            FOR I = B TO B + BLOCK - 1
                MOVE SPRITE I, 20 + (I * 37 + D) MOD 596, 20 + (I * 53) MOD 436
            NEXT I
            YIELD
        NEXT B
        END FRAME
    NEXT F
    PRINT "#bench stop"
    BEGIN FRAME
    FOR B = 0 TO COUNT - 1 STEP BLOCK
        FOR I = B TO B + BLOCK - 1
            DISABLE SPRITE I
        NEXT I
        YIELD
    NEXT B
    END FRAME
    COUNT = COUNT * 4
NEXT P
