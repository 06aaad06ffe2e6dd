' Keys: shows the name of every key you press. Press Escape to leave.
SCREEN 320, 240, "Keys"
COLOR 15, 0
CLS
PRINT "Press keys (Escape leaves)"
DO
    k$ = INKEY$
    IF k$ <> "" THEN PRINT "You pressed "; k$
    YIELD
LOOP
