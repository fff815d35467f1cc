"""The coefficient file orbilla reads instead of asking for the starting
values: the input file's name, the count of values, then the focal
distance, the centre's X and Y, the rotation in degrees (clockwise
positive) and the semi-major axes, one a line, each as orbilla writes a
real in 14 characters with 9 decimals; every line ends in CR LF."""
import math

SIGNIFICATIVE = 18   # orbilla writes at most 18 significant digits, then zeros


def reale(value, width, decimals):
    """A real as orbilla writes it: fixed notation rounded to `decimals`,
    right-aligned in at least `width` characters, digits beyond the 18th
    significant one written as 0, scientific notation from 1e36."""
    if abs(value) >= 1e36:
        return f"{value:{width}.{decimals}e}"
    text = f"{value:.{decimals}f}"
    if sum(ch.isdigit() for ch in text.lstrip("-0.")) > SIGNIFICATIVE:
        digits, exponent = f"{abs(value):.{SIGNIFICATIVE - 1}e}".split("e")
        digits = digits.replace(".", "")
        power = int(exponent)
        # Digit of 10**k for k from the highest down to -decimals.
        whole = "".join(digits[power - k] if 0 <= power - k < SIGNIFICATIVE else "0"
                        for k in range(max(power, 0), -1, -1))
        part = "".join(digits[power - k] if 0 <= power - k < SIGNIFICATIVE else "0"
                       for k in range(-1, -decimals - 1, -1))
        text = ("-" if value < 0 else "") + whole + ("." + part if decimals > 0 else "")
    return text.rjust(width)


def testo(nome, famiglia):
    """The coefficient file of the family for the input named `nome`."""
    values = [famiglia.c, famiglia.cx, famiglia.cy, math.degrees(famiglia.rotazione), *famiglia.a]
    lines = [nome, str(len(values))] + [reale(v, 14, 9) for v in values]
    return "".join(line + "\r\n" for line in lines)
