' The cost of creating sprites: 1,000 and then 20,000 SET SPRITE inside one
' frame each, every sprite with a behaviour, then SHOW SPRITE for the lot.
' The figures are microseconds per statement, timed by the program itself.
SCREEN 640, 480
NEWIMAGE 4, 4, 12, "dot"
BEHAVIOR "wave"
    BOSCILLATE AMPLITUDE 20, 20 SPEED 0.05
END BEHAVIOR
BEGIN FRAME
T0 = TIMER
FOR I = 0 TO 999
    SET SPRITE I, 20 + (I * 37) MOD 596, 20 + (I * 53) MOD 436, "dot" BEHAVIOR "wave"
NEXT I
T1 = TIMER
END FRAME
PRINT "#bench set_sprite_1000_us " + STR$((T1 - T0) * 1000)
BEGIN FRAME
T0 = TIMER
FOR I = 1000 TO 20999
    SET SPRITE I, 20 + (I * 37) MOD 596, 20 + (I * 53) MOD 436, "dot" BEHAVIOR "wave"
NEXT I
T1 = TIMER
END FRAME
PRINT "#bench set_sprite_20000_us " + STR$((T1 - T0) * 1000000 / 20000)
BEGIN FRAME
T0 = TIMER
FOR I = 0 TO 20999
    SHOW SPRITE I
NEXT I
T1 = TIMER
END FRAME
PRINT "#bench show_sprite_us " + STR$((T1 - T0) * 1000000 / 21000)
' A sprite read back straight after it was created.
SET SPRITE 30000, 123, 45, "dot"
PRINT "#bench readback " + STR$(SPRITEX(30000)) + " " + STR$(SPRITEY(30000))
