"""Settings files as bytes and the port address each gives, as the Windows
program reads them (found under Wine with code page 1252). The Linux tests
check the Linux program against the addresses here; the differential test
(tests/linux/e2e/test_settings_windows.py) feeds the same files to the
Windows program's reading under Wine and to the Linux program and requires
both to give the address here.

settings_file_cases() -> [(description, file bytes or None for no file,
address as a 32-bit number, or None when the value is refused)]."""
from cases import long_value_cases

SECTION = "[zelk control]"
KEY = "port address"


def lines(*text, end="\n"):
    """The lines joined with `end` after each, as latin-1 bytes."""
    return "".join(line + end for line in text).encode("latin-1")


def keyed(*key_lines, end="\n"):
    """The section line, then these lines."""
    return lines(SECTION, *key_lines, end=end)


def value(text, end="\n"):
    return keyed(f"{KEY}={text}", end=end)


def utf16(text, big_endian=False):
    """UTF-16 with its byte-order mark, as Notepad saves "Unicode"."""
    return (b"\xfe\xff" + text.encode("utf-16-be")) if big_endian else (b"\xff\xfe" + text.encode("utf-16-le"))


def utf8(text):
    """UTF-8 with its byte-order mark."""
    return b"\xef\xbb\xbf" + text.encode("utf-8")


def u_value(text, encode=utf16):
    return encode(f"{SECTION}\r\n{KEY}={text}\r\n")


REFUSED = None
ZEROS = "0" * 252
WINDOWS_FILE = f"{SECTION}\r\n{KEY}=0x378\r\n"

_CASES = [
    # The basics
    ("no file", None, 0x278),
    ("an empty file", b"", 0x278),
    ("decimal, LF", value("888"), 0x378),
    ("hexadecimal, CRLF", value("0x378", end="\r\n"), 0x378),
    ("no line end at the end", lines(SECTION) + f"{KEY}=0x3bc".encode(), 0x3BC),
    ("names in another case", lines("[ZELK Control]", "Port ADDRESS=0x3bc"), 0x3BC),
    ("blanks around names and value", lines("  [ zelk control ]  ", "\t port address \t=\t 0x3bc \t"), 0x3BC),
    ("double quotes", value('"0x3bc"'), 0x3BC),
    ("single quotes", value("'888'"), 0x378),
    ("blanks inside quotes stay", value('" 888 "'), REFUSED),
    ("a blank before the number inside quotes", value('" 888"'), 0x378),
    ("quotes that do not match", value("\"888'"), REFUSED),
    ("a lone quote", value('"'), REFUSED),
    ("empty quotes", value("''"), REFUSED),
    ("an empty value", value(""), REFUSED),
    ("a comment after the value is part of it", value("888 ; port"), REFUSED),
    ("comment lines", lines("; the port", SECTION, "; port address=0x100", "  ;port address=0x200",
                            "port address=0x3bc"), 0x3BC),
    ("'#' starts no comment, but names another key", keyed("#port address=0x100", "port address=0x3bc"), 0x3BC),
    ("the first key wins", keyed("port address=0x3bc", "port address=0x100"), 0x3BC),
    ("an empty first key wins", keyed("port address=", "port address=0x3bc"), REFUSED),
    ("two '='", value("=0x3bc"), REFUSED),
    ("the key before any section", lines("port address=0x3bc", SECTION), 0x278),
    ("another section", lines("[other]", "port address=0x3bc"), 0x278),
    ("another key", keyed("port=0x3bc"), 0x278),
    ("the key with two blanks", keyed("port  address=0x3bc"), 0x278),
    ("the key with a tab", keyed("port\taddress=0x3bc"), 0x278),
    ("the key in the section, another section after", keyed("speed=9", "port address=0x3bc", "[more]",
                                                           "port address=0x100"), 0x3BC),
    # Line ends
    ("CR only", value("0x3bc", end="\r"), 0x3BC),
    ("CR only, more keys", keyed("speed=9", "port address=0x3bc", end="\r"), 0x3BC),
    ("CR only, UTF-8 mark", utf8(f"{SECTION}\r{KEY}=0x3bc\r"), 0x3BC),
    ("CR only, UTF-16 LE", utf16(f"{SECTION}\r{KEY}=0x3bc\r"), 0x3BC),
    ("CR only, UTF-16 BE", utf16(f"{SECTION}\r{KEY}=0x3bc\r", big_endian=True), 0x3BC),
    ("CR only, UTF-16 BE, no line end at the end", utf16(f"{SECTION}\r{KEY}=0x3bc", big_endian=True), 0x3BC),
    ("LF CR", lines(SECTION, "port address=0x3bc", end="\n\r"), 0x3BC),
    ("a CR inside the value ends it", value("0x3bc\rjunk"), 0x3BC),
    ("VT ends no line", (SECTION + "\x0bport address=0x3bc\n").encode(), 0x278),
    ("U+2028 ends no line", u_value("888\u2028"), REFUSED),
    # Encodings
    ("UTF-8 mark", utf8(WINDOWS_FILE), 0x378),
    ("UTF-16 LE", utf16(WINDOWS_FILE), 0x378),
    ("UTF-16 BE", utf16(WINDOWS_FILE, big_endian=True), 0x378),
    ("UTF-16 LE, an odd byte at the end", utf16(WINDOWS_FILE) + b"\x01", 0x378),
    ("UTF-16 LE under the mark of BE", b"\xfe\xff" + WINDOWS_FILE.encode("utf-16-le"), 0x278),
    ("UTF-16 without a mark", WINDOWS_FILE.encode("utf-16-le"), 0x278),
    ("UTF-16 BE without a mark", WINDOWS_FILE.encode("utf-16-be"), 0x278),
    ("two UTF-8 marks", b"\xef\xbb\xbf" + utf8(WINDOWS_FILE), 0x278),
    ("only a UTF-16 mark", b"\xff\xfe", 0x278),
    ("half a UTF-8 mark", b"\xef\xbb", 0x278),
    ("UTF-16, a comment beyond ASCII", utf16("; Zelk \u00e9t\u00e9\r\n[Zelk Control]\r\nport address = 888\r\n"),
     0x378),
    # Sections
    ("the key only in a second section of the name", lines(SECTION, "speed=9", "[other]", "port address=1",
                                                           SECTION, "port address=0x3bc"), 0x278),
    ("the first section of the name empty", lines(SECTION, SECTION, "port address=0x3bc"), 0x278),
    ("the second section in another case", lines(SECTION, "speed=1", "[ZELK CONTROL]", "port address=0x3bc"),
     0x278),
    ("the second section, CR only", lines(SECTION, "speed=9", SECTION, "port address=0x3bc", end="\r"), 0x278),
    ("the key in the first section, again in the second", lines(SECTION, "port address=0x3bc", SECTION,
                                                                "port address=0x100"), 0x3BC),
    ("text after the section's ']'", lines("[zelk control] trailing", "port address=0x3bc"), 0x3BC),
    ("the section ends at the last ']'", lines("[zelk control]]", "port address=0x3bc"), 0x278),
    ("the section ends at the last ']', text between", lines("[zelk control] x]", "port address=0x3bc"), 0x278),
    ("'[[' before the section", lines("[[zelk control]", "port address=0x3bc"), 0x278),
    ("no ']'", lines("[zelk control", "port address=0x3bc"), 0x278),
    ("a '[' without ']' ends no section", keyed("[junk", "port address=0x3bc"), 0x3BC),
    ("'[]' ends the section", keyed("[]", "port address=0x3bc"), 0x278),
    ("a commented section", lines(";[zelk control]", "port address=0x3bc"), 0x278),
    ("the Kelvin sign is no 'k'", utf16("[zel\u212a control]\r\nport address=0x3bc\r\n"), 0x278),
    # The bare key
    ("the bare key, then the key with a value", keyed("port address", "port address=0x3bc"), 0x278),
    ("the bare key, CR only", keyed("port address", "port address=0x3bc", end="\r"), 0x278),
    ("the bare key in another case, blanks and ^Z", keyed(" PORT ADDRESS \x1a", "port address=0x3bc"), 0x278),
    ("the bare key after the key with a value", keyed("port address=0x3bc", "port address"), 0x3BC),
    ("the bare key in another section", lines("[other]", "port address", SECTION, "port address=0x3bc"), 0x3BC),
    ("another bare key", keyed("port", "port address=0x3bc"), 0x3BC),
    # ^Z and other characters next to the value
    ("^Z after the value", value("0x3bc\x1a"), 0x3BC),
    ("^Z after the value, then text", value("0x3bc\x1ajunk"), REFUSED),
    ("^Z around every name and the value",
     b"\x1a[\x1azelk control\x1a]\n\x1aport address\x1a=\x1a0x3bc\x1a\n", 0x3BC),
    ("^Z after the quotes", value('"0x3bc"\x1a'), 0x3BC),
    ("^Z inside the quotes", value('"0x3bc\x1a"'), REFUSED),
    ("^Z on a line of its own", keyed("\x1a", "port address=0x3bc"), 0x3BC),
    ("VT and FF around the value", value("\x0b\x0c0x3bc\x0b\x0c"), 0x3BC),
    ("no-break space after the value", value("0x3bc\xa0"), REFUSED),
    ("0x1c to 0x1f after the value", value("0x3bc\x1c\x1d\x1e\x1f"), REFUSED),
    ("NUL after the value", value("0x3bc\x00"), 0x3BC),
    ("NUL after the value, then text", value("0x3bc\x00junk"), 0x3BC),
    ("NUL after a blank after the value", value("0x3bc \x00"), REFUSED),
    ("NUL before the value", value("\x000x3bc"), REFUSED),
    ("NUL inside the quotes", value('"0x3bc\x00"'), REFUSED),
    ("NUL after the key", keyed("port address\x00junk=0x3bc"), 0x3BC),
    ("NUL after a blank after the key", keyed("port address \x00junk=0x3bc"), 0x278),
    ("NUL in the section name", lines("[zelk control\x00junk]", "port address=0x3bc"), 0x3BC),
    ("NUL on a line before", keyed("speed=\x00x", "port address=0x3bc"), 0x3BC),
    ("NUL after the value, UTF-16", u_value("0x3bc\x00junk"), 0x3BC),
    ("NUL in the bare key", keyed("port address\x00junk", "port address=0x3bc"), 0x278),
    # Unicode values come back in code page 1252
    ("full-width digits", u_value("\uff18\uff18\uff18"), 0x378),
    ("full-width hexadecimal", u_value("\uff10\uff58\uff13\uff42\uff43"), 0x3BC),
    ("full-width capitals", u_value("\uff10\uff38\uff13\uff22\uff23"), 0x3BC),
    ("full-width plus", u_value("\uff0b888"), 0x378),
    ("minus sign", u_value("\u22121"), 0xFFFFFFFF),
    ("hyphens", u_value("\u20101"), 0xFFFFFFFF),
    ("ideographic space before", u_value("\u3000888"), 0x378),
    ("em space before", u_value("\u2003888"), 0x378),
    ("ideographic space after", u_value("888\u3000"), REFUSED),
    ("subscript digits", u_value("\u2088\u2088\u2088"), 0x378),
    ("superscript digits", u_value("\u2074\u2078"), 48),
    ("infinity", u_value("\u221e\u221e\u221e"), 0x378),
    ("Latin letters with marks", u_value("0x3\u0180\u0107"), 0x3BC),
    ("Greek letters", u_value("0x\u03b1\u03b4\u03b5\u03c6"), 0xADEF),
    ("letter-like symbols", u_value("0x\u212c\u2102\u2131\u212e"), 0xBCFE),
    ("box drawing", u_value("\u253c888"), 0x378),
    ("superscript two", u_value("88\u00b2"), REFUSED),
    ("euro sign", u_value("888\u20ac"), REFUSED),
    ("a CJK character", u_value("888\u4e00"), REFUSED),
    ("a character past U+FFFF", u_value("888\U0001f600"), REFUSED),
    ("a byte-order mark before the value", u_value("\ufeff888"), REFUSED),
    ("full-width digits, UTF-8 mark", u_value("88\uff18", encode=utf8), 0x378),
    ("ideographic space, UTF-8 mark", u_value("\u3000888", encode=utf8), 0x378),
    ("a full-width digit in UTF-8 without a mark", b"[zelk control]\nport address=88\xef\xbc\x98\n", REFUSED),
    ("broken UTF-8 before digits", b"\xef\xbb\xbf[zelk control]\nport address=0x3\xe0bc\n", REFUSED),
    ("broken UTF-8 after the digits", b"\xef\xbb\xbf" + value("888\xff"), REFUSED),
    ("broken UTF-8 in the section name", b"\xef\xbb\xbf" + lines("[zelk control\xff]", "port address=888"), 0x278),
    # Quotes at the 255-character cut
    ("254 characters in quotes", value(f'"{ZEROS[1:]}888"'), 0x378),
    ("255 characters in quotes lose the last", value(f'"{ZEROS}888"'), 88),
    ("256 characters in quotes: the first 255", value(f'"{ZEROS}0888"'), 88),
    ("300 characters in quotes", value(f'"{"0" * 297}888"'), 0),
    ("255 characters after an opening quote only", value(f'"{ZEROS}888'), REFUSED),
    # Malformed numbers
    ("a unit after the number", value("378h"), REFUSED),
    ("0x alone", value("0x"), REFUSED),
    ("a letter past f", value("0x37G"), REFUSED),
    ("a fraction", value("12.5"), REFUSED),
    ("too large", value("0x100000000"), REFUSED),
]

# Values around the cut, from the table the Windows tests read too.
_CASES += [(f"cut: {description}", value(text), address) for description, text, address in long_value_cases()]


def settings_file_cases():
    return list(_CASES)
