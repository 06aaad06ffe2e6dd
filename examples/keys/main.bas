' A dot that the arrow keys move, leaving a trail; Q ends the program.
SCREEN 320, 200, "Keys"
X = 160
DO
    IF KEYDOWN("Right") THEN X = X + 2
    IF KEYDOWN("Left") THEN X = X - 2
    PSET (X, 100), 14
    DELAY 16
LOOP UNTIL KEYDOWN("q")
