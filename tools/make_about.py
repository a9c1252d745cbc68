#!/usr/bin/python3
"""Writes resources/text/about_en.txt and about_es.txt, the credits texts of the about screen.

The screen prints them with the 8x8 font in a box sized by the number of line feeds, 400 pixels of
text across, so every line holds at most 50 characters of plain ASCII (the font has no accented
letters: the Spanish text is written without accents). The build adds the terminating NUL.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from project_version import VERSION  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.join(HERE, "..", "resources", "text")

# The text box is 400 pixels wide: 50 cells of the 8x8 font. A 51st character would run past the
# box's right edge, so we keep to 50 (the screen allows 51).
MAX_COLUMNS = 50

ENGLISH = [
    "",
    "               GANTROVA version " + VERSION,
    "",
    "What this version brings:",
    " * A new graphical interface: pages of thumbnails,",
    "   names and a scrolling description per program.",
    " * MOD music in the background, with volume keys",
    "   and mute.",
    " * Memory-card support: the menu loads from the",
    "   card, and a disc can install it onto the card.",
    " * Three boot methods, switched with CIRCLE.",
    "",
    "Built with free libraries:",
    " * libjpeg-turbo  - decoding the pictures",
    " * SDL2           - window, sound and controllers",
    " * libopenmpt     - playing the MOD song",
    " * libpng         - saving screenshots",
    "",
    "Acknowledgements:",
    " To everyone who documented the console and its",
    " file formats in the open, and to the authors and",
    " maintainers of the libraries above.",
    " Pictures, fonts, song and card icon were made",
    " for Gantrova.",
    "",
    "Greetings:",
    " To the homebrew scene, to the testers who pressed",
    " every button in every order, and to everyone who",
    " keeps old consoles alive and playing.",
    "",
    "Controls: arrows move, L1/R1 turn the page,",
    " CROSS runs, CIRCLE changes the boot method,",
    " TRIANGLE mutes, L2/R2 set the volume, SELECT",
    " opens and closes this screen.",
    "",
    "            Thank you for using Gantrova!",
    "",
    "",
]

SPANISH = [
    "",
    "               GANTROVA version " + VERSION,
    "",
    "Novedades de esta version:",
    " * Una nueva interfaz grafica: paginas de",
    "   miniaturas, nombres y una descripcion que se",
    "   desplaza para cada programa.",
    " * Musica MOD de fondo, con control de volumen",
    "   y silencio.",
    " * Soporte de tarjeta de memoria: el menu se carga",
    "   desde la tarjeta, y un disco puede instalarlo",
    "   en ella.",
    " * Tres metodos de arranque, a elegir con CIRCULO.",
    "",
    "Hecho con bibliotecas libres:",
    " * libjpeg-turbo  - decodificar las imagenes",
    " * SDL2           - ventana, sonido y mandos",
    " * libopenmpt     - reproducir la cancion MOD",
    " * libpng         - guardar capturas de pantalla",
    "",
    "Agradecimientos:",
    " A todos los que documentaron la consola y sus",
    " formatos de archivo en abierto, y a los autores",
    " y mantenedores de las bibliotecas de arriba.",
    " Imagenes, fuentes, cancion e icono de tarjeta se",
    " hicieron para Gantrova.",
    "",
    "Saludos:",
    " A la escena homebrew, a quienes probaron cada",
    " boton en cada orden, y a todos los que mantienen",
    " vivas las consolas clasicas.",
    "",
    "Controles: flechas mueven, L1/R1 pasan pagina,",
    " EQUIS ejecuta, CIRCULO cambia el arranque,",
    " TRIANGULO silencia, L2/R2 ajustan el volumen,",
    " SELECT abre y cierra esta pantalla.",
    "",
    "            Gracias por usar Gantrova!",
    "",
    "",
]


def render(lines, newlines):
    text = "".join(line + "\n" for line in lines)
    assert text.count("\n") == newlines, (text.count("\n"), newlines)
    assert lines[0] == "" and lines[1].endswith("GANTROVA version " + VERSION)
    for line in lines:
        assert len(line) <= MAX_COLUMNS, "line too long (%d): %r" % (len(line), line)
        assert all(32 <= ord(ch) < 127 for ch in line), "not plain ASCII: %r" % line
    for library in ("libjpeg-turbo", "SDL2", "libopenmpt", "libpng"):
        assert library in text
    data = text.encode("ascii")
    assert not data.endswith(b"\0")
    return data


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    for name, lines, newlines in (("about_en.txt", ENGLISH, 38), ("about_es.txt", SPANISH, 40)):
        data = render(lines, newlines)
        with open(os.path.join(OUT_DIR, name), "wb") as f:
            f.write(data)
        print("resources/text/%s: %d bytes, %d lines" % (name, len(data), data.count(b"\n")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
