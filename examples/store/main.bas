' A shop: lists what the game's purchase server sells, buys the gem with B
' and shows the server's answer; Q ends the program. The server named in
' iap.json must be running (see README.md).
SCREEN 320, 200, "Store"

SUB ONBUY(ID$, OK, MSG$)
    IF OK THEN
        RESULT$ = "Bought: " + ID$
    ELSE
        RESULT$ = "Not bought: " + MSG$
    END IF
END SUB
CALL EVENT ONBUY() AS "purchase"
RESULT$ = ""

' The products arrive from the server shortly after the start.
FOR TRY = 1 TO 300
    IF PURCHASE.AVAILABLE THEN EXIT FOR
    DELAY 10
NEXT TRY

DO
    CLS
    IF PURCHASE.AVAILABLE THEN
        PRINT "Store (B buys the gem, Q quits)"
    ELSE
        PRINT "The store is closed."
    END IF
    FOR PURCHASE
        MARK$ = "  "
        IF PURCHASE.PURCHASED THEN MARK$ = "* "
        PRINT MARK$ + PURCHASE.NAME + "  " + PURCHASE.PRICE
    NEXT PURCHASE
    PRINT RESULT$
    IF KEYDOWN("b") THEN
        PURCHASE NEW "gem"
        DO WHILE KEYDOWN("b")
            DELAY 10
        LOOP
    END IF
    DELAY 50
LOOP UNTIL KEYDOWN("q")
