' The hot loop of a game: arithmetic on globals, 1,000 passes of 50,000.
S = 0
FOR J = 1 TO 1000
  FOR I = 1 TO 50000
    S = S + (I * I) MOD 7
  NEXT I
  DELAY 0
NEXT J
PRINT S
