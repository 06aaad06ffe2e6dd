' Sound: a song from the game's music bank (music.qxm), a sound effect
' loaded from a WAV file, and a tune in Music Macro Language. It prints
' what it does, so it also runs where there is no display.
' Without a sound device the bank is not loaded and the song has no length;
' the rest runs all the same, silent.
IF MUSICLENGTH("Theme") = 0 THEN
    PRINT "There is no sound device, so there is nothing to hear."
ELSE
    PRINT "Playing the theme from music.qxm"
    PLAYMUSIC "Theme"
    PRINT "The theme is"; MUSICLENGTH("Theme"); "ticks of 125 ms long"
    DELAY 2000
END IF

LOADWAV "sounds/coin.wav", "coin"
FOR i = 1 TO 3
    PLAYWAV "coin", 0, 0.3
    DELAY 400
NEXT i

PRINT "Music position:"; MUSICPOSITION()
PRINT "A tune over the music"
PLAY "T180 O5 L16 V5 CEG>C<GEC"

FADEMUSIC OUT "Theme" DURATION 1
DELAY 1200
PRINT "Done"
' In a window (SCREENWIDTH is 0 without one) the text stays until a key
' is pressed.
IF SCREENWIDTH > 0 THEN
    PRINT
    PRINT "Press any key"
    PAUSE
END IF
