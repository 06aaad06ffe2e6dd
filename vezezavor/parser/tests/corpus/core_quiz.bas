' Trivia night: questions from a DATA block, scores saved to a file.
TYPE Question
    Text AS STRING
    Answer AS STRING
    Points AS INTEGER
END TYPE

CONST MAX_QUESTIONS = 3
DIM questions(1 TO 3) AS Question
DIM score AS INTEGER, streak AS INTEGER
DIM names$(10) AS STRING
RANDOMIZE 42

DATA "questions"
    "Capital of France?", "PARIS", 10
    "2 + 2?", "4", 5

    "Largest planet?", "JUPITER", 15
END DATA

DECLARE FUNCTION Ask(q AS Question) AS INTEGER
DECLARE SUB ShowBanner()

FUNCTION Ask(q AS Question) AS INTEGER
    DIM reply$ AS STRING
    INPUT WITH CURSOR("_") "Your answer"; reply$
    IF UCASE$(reply$) = q.Answer THEN RETURN q.Points ELSE RETURN 0
END FUNCTION

SUB ShowBanner()
    PRINT WORDS RATE(30) "Welcome to trivia night!"
    PRINT "Questions:"; MAX_QUESTIONS
END SUB

SUB Tick()
    streak = streak + 0
END SUB

CALL ShowBanner()
CALL TIMER Tick() EVERY 1 SECOND AS "tick"

OPEN DATA "questions" AS #1
FOR i = 1 TO MAX_QUESTIONS
    READ #1, qtext$, qanswer$, qpoints
    questions(i).Text = qtext$
    questions(i).Answer = qanswer$
    questions(i).Points = qpoints
NEXT i
CLOSE #1

i = 1
Again:
WHILE i <= MAX_QUESTIONS
    PRINT questions(i).Text
    gained = Ask(questions(i))
    SELECT CASE gained
        CASE 0
            streak = 0
            PRINT "Wrong!"
        CASE 1 TO 9, IS = 10
            streak = streak + 1
        CASE ELSE
            streak = streak + 2
    END SELECT
    score = score + gained
    i = i + 1
WEND

DO
    INPUT "Play again (Y/N)"; again$
    IF again$ = "Y" THEN: i = 1: GOTO Again: END IF
    IF again$ = "N" THEN EXIT DO
LOOP UNTIL FALSE

STOP TIMER "tick"
OPEN "scores.txt" FOR APPEND AS #2
PRINT #2, "score"; score
CLOSE #2
SAVEJSON "last.json", score
PUSH names$, "player"
SWAP score, streak
ERASE names$
PRINT "Final score:"; streak
END
