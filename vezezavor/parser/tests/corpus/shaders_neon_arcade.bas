' Neon Arcade: sprites and a layer drawn through the game's own shaders.
SCREEN 640, 480, "Neon Arcade"
LOADIMG "orb", "orb.png"
LOADIMG "noise", "noise.png"

SHADER "glow"
    USE NUMBER strength DEFAULT 0.5
    USE COLOR tint DEFAULT RGBA(1, 0.8, 0.2, 1)
    USE IMAGE noise
    ' the glow pulses with time and flickers with the noise image
    WHEN DRAWING
        base = sample(image, uv)
        wobble = sin(time * 3) * 0.5 + 0.5
        n = (sample(noise, uv * 2 + vec2(time * 0.1, 0))).r
        SET COLOR = rgba(base.rgb + tint.rgb * strength * wobble * n, base.a)
    END WHEN
END SHADER

SHADER "outline"
    USE COLOR edge DEFAULT RGB(0, 0, 0)
    USE NUMBER width DEFAULT 1
    WHEN DRAWING
        texel = vec2(width, width) / screen_size
        around = (sample(image, uv + vec2(texel.x, 0))).a + (sample(image, uv - vec2(texel.x, 0))).a
        inside = clamp(around, 0, 1) - (sample(image, uv)).a
        SET COLOR = mix(sample(image, uv), edge, max(inside, 0))
    END WHEN
END SHADER

shader "scanlines" ' no parameters
  when drawing
    c = owntexture()
    row = floor(fract(uv.y * screen.y / 2) + 0.5)
    set color = rgba(c.rgb * (1 - row * 0.3), c.a)
  end when
end shader

SHADER "warp": USE NUMBER amount DEFAULT 0.02
    WHEN DRAWING
        d = vec2(sin(uv.y * 20 + tick / 6), cos(uv.x * 20)) * amount
        SET COLOR = sample(image, uv + d) : ' no extra work
    END WHEN
END SHADER

SHADER "plain"
END SHADER

BEHAVIOR "pulse"
    BSHADER "glow" @strength = 0 TO 1 DURATION 60 LOOP
END BEHAVIOR

SET SPRITE 1, "orb", 320, 240 SHADER "glow", @strength = 0.9, @tint = RGB(0, 255, 255)
SET SPRITE 2, "orb", 100, 100
SET SPRITE 2 SHADER "outline", @width = 2
SET SPRITE 1 BEHAVIOR "pulse"
SET LAYER 1 SHADER "scanlines"

DO
    k$ = INKEY$
    IF k$ = "w" THEN SET SPRITE 2 SHADER "warp", @amount = 0.05
    IF k$ = "n" THEN SET SPRITE 2 SHADER NONE
    YIELD
LOOP UNTIL k$ = "q"
