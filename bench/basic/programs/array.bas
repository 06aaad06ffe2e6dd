' A 1,000,000-element array filled and summed in slices of 50,000, ten
' times over.
DIM A(1000000) AS INTEGER
S = 0
FOR R = 1 TO 10
  FOR P = 0 TO 19
    FOR I = P * 50000 TO P * 50000 + 49999
      A(I) = I MOD 10
    NEXT I
    DELAY 0
  NEXT P
  FOR P = 0 TO 19
    FOR I = P * 50000 TO P * 50000 + 49999
      S = S + A(I)
    NEXT I
    DELAY 0
  NEXT P
NEXT R
PRINT S
