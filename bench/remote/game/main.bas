' The local side of the remote benchmark: the scene the streaming server
' draws (bench/remote/stream_server.py), made by the program itself. 200
' dots, moved 10,000 times a second in all: move number M moves dot
' M MOD 200 to where the server would put it. It prints nothing (PRINT
' would draw on the scene) and never ends: the frame meter ends the run.
SCREEN 640, 480
LOADIMG "gfx/dot.png", "dot"
COUNT = 200
RATE = 10000
FOR I = 0 TO COUNT - 1
    SET SPRITE I, 10 + (I * 37) MOD 620, 10 + (I * 53) MOD 460, "dot"
    SHOW SPRITE I
NEXT I
M = 0
T0 = TIMER
DO
    DUE = INT((TIMER - T0) * RATE)
    WHILE M < DUE
        I = M MOD COUNT
        MOVE SPRITE I, 10 + (I * 37 + INT(M / COUNT) * 2) MOD 620, 10 + (I * 53) MOD 460
        M = M + 1
    WEND
    DELAY 2
LOOP
