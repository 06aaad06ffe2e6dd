' Drawing: a night sky over the sea. Press Q (or close the window) to quit.
SCREEN 320, 240, "Drawing"
CLS 1
LINE (0, 160)-(320, 240), 9, BF
CIRCLE (250, 50), 24, 14, 14
FOR i = 0 TO 40
    PSET (INT(RND * 320), INT(RND * 150)), 15
NEXT i
LINE (40, 150)-(120, 150), 6
LINE (60, 150)-(80, 110), 7
PRINT "Press Q to quit"
DO
    YIELD
LOOP UNTIL INKEY$ = "Q"
