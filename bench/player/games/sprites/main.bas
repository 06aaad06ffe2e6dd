' 20,000 sprites, every one on screen and moved by a behaviour on the tick
' thread; prints the cost of setting them up, then the frames of ten seconds.
SCREEN 640, 480
NEWIMAGE 4, 4, 12, "dot"
BEHAVIOR "wave"
    BOSCILLATE AMPLITUDE 20, 20 SPEED 0.05
END BEHAVIOR
COUNT = 20000
T0 = TIMER
FOR I = 0 TO COUNT - 1
    SET SPRITE I, 20 + (I * 37) MOD 596, 20 + (I * 53) MOD 436, "dot" BEHAVIOR "wave"
NEXT I
T1 = TIMER
FOR I = 0 TO COUNT - 1
    SHOW SPRITE I
NEXT I
T2 = TIMER
PRINT "#bench set_sprite_us " + STR$((T1 - T0) * 1000000 / COUNT)
PRINT "#bench show_sprite_us " + STR$((T2 - T1) * 1000000 / COUNT)
' The two highest ids take part too: 60,000 and 65,535.
SET SPRITE 60000, 300, 200, "dot" BEHAVIOR "wave"
SET SPRITE 65535, 320, 220, "dot" BEHAVIOR "wave"
SHOW SPRITE 60000
SHOW SPRITE 65535
DELAY 1000
PRINT "#bench start"
T0 = TIMER
DO
    DELAY 100
LOOP UNTIL TIMER - T0 >= 10
PRINT "#bench stop"
