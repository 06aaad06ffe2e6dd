' A title card: a fade to blue, text in two fonts, and a square turned into
' a diamond by POLYGON's modifiers. Any key ends the program.
SCREEN 13
CLS 1 EFFECT(FADE) SPEED 900
' The layer takes its new colour when the fade ends, so drawing waits.
WHILE TRANSITION$(0) <> ""
    YIELD
WEND
LOCATE 2, 3
GPRINT "HIGH SCORE "; 12000
SETFONT "Liberation Sans", 20
LOCATE 3, 2
GPRINT WORDS "Press any key to play again"
FONT RESET
POLYGON ((0, 0), (40, 0), (40, 40), (0, 40)), 14, 4, ROTATE(45), OFFSET(140, 120)
PAUSE
