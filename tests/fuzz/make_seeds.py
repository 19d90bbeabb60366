#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into OUT/<target>/: small files of every
kind the core reads, made with the same libraries and tools the tests use (libvips and its
command-line tool, qpdf, Cairo through pdftocairo), plus byte-level variants that only a
hand-written file has (run-length BMPs, an APNG, hand-made PDF structures).

Usage: make_seeds.py OUT
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

OUT = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
work = tempfile.mkdtemp(prefix="quillary-seeds-")


def put(target, name, data):
    folder = os.path.join(OUT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def tool_bytes(name, *command):
    """Runs a command that writes work/name and returns that file's bytes (None on failure)."""
    path = os.path.join(work, name)
    try:
        run(*[arg.replace("@OUT@", path) for arg in command])
        with open(path, "rb") as f:
            return f.read()
    except (subprocess.CalledProcessError, FileNotFoundError, OSError):
        return None


# --- pictures -------------------------------------------------------------------------------
base = os.path.join(work, "base.v")
run("vips", "black", base, "8", "6", "--bands", "3")
run("vips", "linear", base, os.path.join(work, "colour.v"), "1", "80")
colour = os.path.join(work, "colour.v")
alpha = os.path.join(work, "alpha.v")
run("vips", "bandjoin_const", colour, alpha, "128")

pictures = {
    "photo.jpg": ("vips", "jpegsave", colour, "@OUT@", "--Q", "50"),
    "progressive.jpg": ("vips", "jpegsave", colour, "@OUT@", "--interlace"),
    "opaque.png": ("vips", "pngsave", colour, "@OUT@"),
    "alpha.png": ("vips", "pngsave", alpha, "@OUT@"),
    "palette.png": ("vips", "pngsave", colour, "@OUT@", "--palette"),
    "still.gif": ("vips", "gifsave", colour, "@OUT@"),
    "picture.tif": ("vips", "tiffsave", colour, "@OUT@", "--compression", "lzw"),
    "picture.webp": ("vips", "webpsave", colour, "@OUT@"),
    "lossless.webp": ("vips", "webpsave", alpha, "@OUT@", "--lossless"),
    "picture.heic": ("vips", "heifsave", colour, "@OUT@", "--compression", "hevc"),
    "picture.avif": ("vips", "heifsave", colour, "@OUT@", "--compression", "av1"),
    "picture.jp2": ("vips", "jp2ksave", colour, "@OUT@"),
    "picture.jxl": ("vips", "jxlsave", colour, "@OUT@"),
}
for name, command in pictures.items():
    data = tool_bytes(name, *command)
    if data:
        put("inspect_picture", name, data)

# Turned by EXIF orientation 6, and two pages of TIFF and GIF (animation).
oriented = os.path.join(work, "oriented.v")
run("vips", "copy", colour, oriented)
data = tool_bytes("oriented.jpg", "vips", "jpegsave", colour, "@OUT@")
if data:
    # An APP1 EXIF segment with orientation 6, right after SOI.
    tiff = b"MM\x00\x2a\x00\x00\x00\x08\x00\x01" + struct.pack(">HHIHH", 0x0112, 3, 1, 6, 0) + b"\0\0\0\0"
    exif = b"Exif\0\0" + tiff
    put("inspect_picture", "oriented.jpg", data[:2] + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + data[2:])
tall = os.path.join(work, "tall.v")
run("vips", "arrayjoin", f"{colour} {colour}", tall, "--across", "1")
for name, command in {
    "pages.tif": ("vips", "tiffsave", tall, "@OUT@", "--page-height", "6"),
    "animated.gif": ("vips", "gifsave", tall, "@OUT@", "--page-height", "6"),
    "animated.webp": ("vips", "webpsave", tall, "@OUT@", "--page-height", "6"),
}.items():
    data = tool_bytes(name, *command)
    if data:
        put("inspect_picture", name, data)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


png = open(os.path.join(OUT, "inspect_picture", "opaque.png"), "rb").read()
# An APNG: acTL (two frames) before the first IDAT.
put("inspect_picture", "animated.png", png[:33] + png_chunk(b"acTL", struct.pack(">II", 2, 0)) + png[33:])


def bmp(width, height, bits, pixels, palette=b"", compression=0, masks=b"", header=40,
        top_down=False):
    info_size = header
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", info_size, width, -height if top_down else height,
                           1, bits, compression, len(pixels), 2835, 2835,
                           len(palette) // (3 if header == 12 else 4), 0)
        info += masks
        info += b"\0" * (info_size - len(info))
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def rows(width, height, bytes_per_row_fn):
    out = b""
    for y in range(height):
        row = bytes_per_row_fn(y)
        out += row + b"\0" * ((4 - len(row) % 4) % 4)
    return out


grey = b"".join(bytes([i * 16, i * 16, i * 16, 0]) for i in range(16))
bmps = {
    "rgb24.bmp": bmp(4, 3, 24, rows(4, 3, lambda y: bytes(range(y, y + 12)))),
    "top-down.bmp": bmp(4, 3, 24, rows(4, 3, lambda y: bytes(12)), top_down=True),
    "palette8.bmp": bmp(4, 2, 8, rows(4, 2, lambda y: bytes([0, 1, 2, 15])), grey),
    "palette4.bmp": bmp(5, 2, 4, rows(5, 2, lambda y: bytes([0x12, 0x34, 0x50])), grey),
    "palette1.bmp": bmp(9, 2, 1, rows(9, 2, lambda y: bytes([0xA5, 0x80])), grey[:8]),
    "rgb16.bmp": bmp(3, 2, 16, rows(3, 2, lambda y: bytes([0x1f, 0x7c] * 3))),
    "bitfields16.bmp": bmp(3, 2, 16, rows(3, 2, lambda y: bytes([0x1f, 0xf8] * 3)), compression=3,
                           masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F)),
    "alpha32.bmp": bmp(2, 2, 32, rows(2, 2, lambda y: bytes([1, 2, 3, 128] * 2)), compression=3,
                       masks=struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000), header=108),
    "v5.bmp": bmp(2, 1, 24, rows(2, 1, lambda y: bytes(6)), header=124),
    "os2.bmp": bmp(2, 2, 8, rows(2, 2, lambda y: bytes([0, 1])), grey[:6], header=12),
    # Run-length: a run, a literal, a jump (delta), end of line, end of picture.
    "rle8.bmp": bmp(6, 3, 8, bytes([3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 1, 1, 2, 5, 0, 0, 0, 1]),
                    grey, compression=1),
    "rle4.bmp": bmp(6, 2, 4, bytes([4, 0x12, 0, 4, 0x34, 0x56, 0, 0, 6, 0x77, 0, 1]),
                    grey, compression=2),
}
for name, data in bmps.items():
    put("inspect_picture", name, data)
    put("bmp_pixels", name, data)

# --- PDFs --------------------------------------------------------------------------------------


def pdf_from_objects(objects):
    """A PDF written by hand, with an exact cross-reference table; object 1 is the catalog."""
    out = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body.encode("latin-1") + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


content = "0 0 1 rg 10 10 50 50 re f"
stream = f"<< /Length {len(content)} >>\nstream\n{content}\nendstream"
hand = {
    "letter.pdf": [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>", stream],
    # Media box, crop box and rotation inherited from the page tree; a second page of its own.
    "inherited.pdf": [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 200] "
        "/CropBox [10 10 290 190] /Rotate 90 >>",
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [200 0 0 400] /Rotate -270 >>", stream],
    # An existing annotation and a signed signature field.
    "annotated.pdf": [
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R] >>",
        "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note) >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /Rect [0 0 0 0] /T (sig) /V 6 0 R >>",
        "<< /Type /Sig /Filter /Adobe.PPKLite /Contents <00> >>"],
    # A page tree with a loop back to its root.
    "loop.pdf": [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /CropBox [0 0 1e30 -5] >>"],
}
pdfs = {name: pdf_from_objects(objects) for name, objects in hand.items()}
letter = os.path.join(work, "letter.pdf")
with open(letter, "wb") as f:
    f.write(pdfs["letter.pdf"])
inherited = os.path.join(work, "inherited.pdf")
with open(inherited, "wb") as f:
    f.write(pdfs["inherited.pdf"])
for name, command in {
    # Written by Cairo, as the stamp documents are.
    "cairo.pdf": ("pdftocairo", "-pdf", inherited, "@OUT@"),
    "object-streams.pdf": ("qpdf", "--object-streams=generate", inherited, "@OUT@"),
    "linearized.pdf": ("qpdf", "--linearize", letter, "@OUT@"),
    "rotated.pdf": ("qpdf", "--rotate=+90:1", inherited, "@OUT@"),
    "open-encrypted.pdf": ("qpdf", "--encrypt", "", "owner", "256", "--", letter, "@OUT@"),
    "no-annotations.pdf": ("qpdf", "--encrypt", "", "owner", "256", "--modify-other=n",
                           "--annotate=n", "--", letter, "@OUT@"),
    "locked.pdf": ("qpdf", "--encrypt", "user", "owner", "128", "--", letter, "@OUT@"),
    "rc4.pdf": ("qpdf", "--allow-weak-crypto", "--encrypt", "", "owner", "40", "--", letter, "@OUT@"),
}.items():
    data = tool_bytes(name, *command)
    if data:
        pdfs[name] = data
# A file with a broken cross-reference table that qpdf has to repair.
pdfs["damaged.pdf"] = pdfs["letter.pdf"].replace(b"startxref\n", b"startxref\n9")
for name, data in pdfs.items():
    put("inspect_pdf", name, data)
    put("stamp_pdf", name, data)


def framed(*pieces):
    out = b""
    for piece in pieces[:-1]:
        out += struct.pack("<I", len(piece)) + piece
    return out + pieces[-1]


# The stamp document must have one page per source page: Cairo-made ones of one and two pages.
stamp1 = tool_bytes("stamp1.pdf", "pdftocairo", "-pdf", letter, "@OUT@") or pdfs["letter.pdf"]
stamp2 = pdfs.get("cairo.pdf", pdfs["inherited.pdf"])
text = "仅供指定用途使用 Quillary".encode()
for name, source in pdfs.items():
    pages_two = name in ("inherited.pdf", "cairo.pdf", "object-streams.pdf", "rotated.pdf")
    put("add_stamps", name, framed(source, stamp2 if pages_two else stamp1, text))
put("add_stamps", "ascii-text.pdf", framed(pdfs["letter.pdf"], stamp1, b"(Draft) \\ copy"))
put("add_stamps", "empty-text.pdf", framed(pdfs["letter.pdf"], stamp1, b""))

# --- JSON --------------------------------------------------------------------------------------
resources = os.path.join(ROOT, "core", "resources")
put("translation_tables", "Languages.json", open(os.path.join(resources, "Languages.json"), "rb").read())
for folder in sorted(os.listdir(resources))[:4]:
    table = os.path.join(resources, folder, "Localizable.json")
    if os.path.isfile(table):
        put("translation_tables", folder + ".json", open(table, "rb").read())

# The committed hand-made seeds of every target.
seeds = os.path.join(HERE, "seeds")
for target in os.listdir(seeds):
    for name in os.listdir(os.path.join(seeds, target)):
        with open(os.path.join(seeds, target, name), "rb") as f:
            put(target, name, f.read())

shutil.rmtree(work)
for target in sorted(os.listdir(OUT)):
    print(f"{target}: {len(os.listdir(os.path.join(OUT, target)))} seeds")
