' Quiz Night: text screens, fonts, text windows and typed text.
SCREEN TEXT 80, 25, 8, 16 WITH MODERN
LOADFONT "title", "fonts/title.ttf"
LOADFONT "body", "fonts/body.woff2"

SUB Banner(msg$)
    SETFONT "title", 32
    COLOR 14, 1
    LOCATE 2, 10 ORIGIN(0, 0)
    GPRINT msg$
    FONT RESET
END SUB

CALL Banner("QUIZ NIGHT")
FONT "body", 16
COLOR 15
WINDOW (2, 5)-(78, 20)
LOCATE 1, 1
GPRINT WORDS RATE(40) "Answer each question with A, B or C.";
LOCATE , 1
GPRINT "Ready? Press any key."
PAUSE

score = 0
FOR q = 1 TO 3
    CLS
    LOCATE q + 3, 2, 1
    GPRINT "Question "; q; " of 3"
    LOCATE
    GPRINT RATE(20) "Which colour is the sky?";
    k$ = INKEY$
    SELECT CASE k$
        CASE "a", "A"
            score = score + 1
            COLOR 10: GPRINT " right!"
        CASE ELSE
            COLOR 12: GPRINT " wrong."
    END SELECT
NEXT q

WINDOW RESET
LOCATE 12, 30 ORIGIN
GPRINT "Score: "; score; " / 3";
PRINT "final score", score
SCREEN TEXT 40, 12
GPRINT "Thanks for playing"
