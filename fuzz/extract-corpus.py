#!/usr/bin/env python3
"""Builds the seed corpora of the emulation fuzz targets from the replay tests.

Every replay case (its chunks) and every test that sends bytes (its Send calls,
in order) in tests/*CommandSet*Test.cpp and tests/EpsonMacroTest.cpp becomes one
seed, encoded in the input format of fuzz/EmulationFuzzer.cpp: a grid byte (0,
the 2 x 20 display), then each chunk in pieces of at most 63 bytes behind a
control byte, the last piece of a chunk asking for a paint.

The C++ expressions of the byte strings are evaluated by a small interpreter
that knows string literals, std::string(...), '+', .substr, the file's string
constants and its one-line helper functions; a case it cannot evaluate is
skipped with a note on stderr.

Usage: fuzz/extract-corpus.py [repository root]   (rewrites fuzz/corpus/emulation-*)
"""

import hashlib
import pathlib
import re
import sys

PIECE = 63
PAINT = 0x80


class Unknown(Exception):
    pass


TOKEN = re.compile(
    r"""\s*(?:
      (?P<str>(?:u8)?"(?:\\.|[^"\\])*")
    | (?P<chr>'(?:\\.|[^'\\])')
    | (?P<num>0[xX][0-9a-fA-F]+|\d+)
    | (?P<id>[A-Za-z_][A-Za-z_0-9]*(?:::[A-Za-z_][A-Za-z_0-9]*)*)
    | (?P<op>[-+(),.{}*/%])
    )""",
    re.VERBOSE,
)


def tokenize(text):
    tokens = []
    pos = 0
    text = re.sub(r"//[^\n]*", "", text)
    while pos < len(text):
        if text[pos:].strip() == "":
            break
        m = TOKEN.match(text, pos)
        if not m:
            raise Unknown("token at " + repr(text[pos:pos + 20]))
        kind = m.lastgroup
        tokens.append((kind, m.group(kind)))
        pos = m.end()
    return tokens


def unescape(body):
    out = bytearray()
    i = 0
    simple = {"n": 10, "r": 13, "t": 9, "0": 0, "\\": 92, '"': 34, "'": 39, "a": 7,
              "b": 8, "f": 12, "v": 11, "?": 63}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            j = i + 2
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(body[i + 2:j], 16) & 0xFF)
            i = j
        elif e in "01234567":
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in "01234567":
                j += 1
            out.append(int(body[i + 1:j], 8) & 0xFF)
            i = j
        elif e in "uU":
            n = 4 if e == "u" else 8
            out += chr(int(body[i + 2:i + 2 + n], 16)).encode("utf-8")
            i += 2 + n
        elif e in simple:
            out.append(simple[e])
            i += 2
        else:
            raise Unknown("escape \\" + e)
    return bytes(out)


class Evaluator:
    def __init__(self, constants, functions):
        self.constants = constants  # name -> bytes or int
        self.functions = functions  # name -> (parameter, expression tokens)

    def evaluate(self, tokens, scope=None):
        self.tokens = tokens
        self.pos = 0
        self.scope = scope or {}
        value = self.expr()
        if self.pos != len(self.tokens):
            raise Unknown("trailing " + str(self.tokens[self.pos:self.pos + 3]))
        return value

    def peek(self):
        return self.tokens[self.pos] if self.pos < len(self.tokens) else (None, None)

    def take(self, value=None):
        tok = self.peek()
        if tok[0] is None or (value is not None and tok[1] != value):
            raise Unknown("expected " + str(value) + " got " + str(tok))
        self.pos += 1
        return tok

    def expr(self):
        value = self.term()
        while self.peek()[1] in ("+", "-", "*", "/", "%"):
            op = self.take()[1]
            right = self.term()
            if op == "+" and isinstance(value, bytes) and isinstance(right, bytes):
                value = value + right
            elif isinstance(value, int) and isinstance(right, int):
                value = {"+": value + right, "-": value - right, "*": value * right,
                         "/": value // right if right else 0, "%": value % right if right else 0}[op]
            else:
                raise Unknown("operator " + op)
        return value

    def args(self):
        self.take("(")
        values = []
        if self.peek()[1] != ")":
            values.append(self.expr())
            while self.peek()[1] == ",":
                self.take(",")
                values.append(self.expr())
        self.take(")")
        return values

    def term(self):
        value = self.primary()
        while self.peek()[1] == ".":
            self.take(".")
            name = self.take()[1]
            a = self.args()
            if name == "substr" and isinstance(value, bytes):
                start = a[0]
                value = value[start:] if len(a) == 1 else value[start:start + a[1]]
            else:
                raise Unknown("method " + name)
        return value

    def primary(self):
        kind, text = self.take()
        if kind == "str":
            value = unescape(text[text.index('"') + 1:-1])
            while self.peek()[0] == "str":
                t = self.take()[1]
                value += unescape(t[t.index('"') + 1:-1])
            return value
        if kind == "chr":
            return unescape(text[1:-1])[0]
        if kind == "num":
            return int(text, 0)
        if text == "(":
            value = self.expr()
            self.take(")")
            return value
        if kind == "op" and text == "-":
            return -self.primary()
        if kind != "id":
            raise Unknown("primary " + text)
        if text == "std::string":
            a = self.args()
            if len(a) == 2 and isinstance(a[0], bytes):
                return a[0][:a[1]]
            if len(a) == 2 and isinstance(a[0], int):
                return bytes([a[1] & 0xFF]) * a[0]
            if len(a) == 1 and isinstance(a[0], bytes):
                return a[0]
            raise Unknown("std::string form")
        if text == "static_cast" or text.startswith("std::size_t"):
            raise Unknown("cast")
        if self.peek()[1] == "(":
            a = self.args()
            if text == "Dots" and len(a) == 1:
                return b"." * a[0]
            if text in self.functions and len(a) == 1:
                parameter, body = self.functions[text]
                inner = Evaluator(self.constants, self.functions)
                return inner.evaluate(body, {parameter: a[0]})
            raise Unknown("function " + text)
        if text in self.scope:
            return self.scope[text]
        if text in self.constants:
            return self.constants[text]
        raise Unknown("name " + text)


def skip_literal(text, i):
    """Index just past the string, character literal or line comment at i, or None."""
    c = text[i]
    if c in "\"'":
        j = i + 1
        while text[j] != c:
            j += 2 if text[j] == "\\" else 1
        return j + 1
    if text.startswith("//", i):
        return text.index("\n", i)
    return None


def matching(text, start, open_char, close_char):
    """Index just past the bracket that closes the one at start, skipping literals."""
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        skipped = skip_literal(text, i)
        if skipped is not None:
            i = skipped
            continue
        if c == open_char:
            depth += 1
        elif c == close_char:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    raise Unknown("unbalanced")


def split_top(text):
    """Splits at commas outside brackets and literals."""
    parts, depth, start, i = [], 0, 0, 0
    while i < len(text):
        c = text[i]
        skipped = skip_literal(text, i)
        if skipped is not None:
            i = skipped
            continue
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:i])
            start = i + 1
        i += 1
    parts.append(text[start:])
    return [p.strip() for p in parts if p.strip()]


def read_definitions(source):
    constants, functions = {}, {}
    evaluator = Evaluator(constants, functions)
    for m in re.finditer(r"^const std::string (\w+)\s*(=|\()(.*?);\s*(//.*)?$", source, re.M):
        name, form, rest = m.group(1), m.group(2), m.group(3)
        try:
            if form == "=":
                constants[name] = evaluator.evaluate(tokenize(rest))
            else:
                a = split_top(rest[:rest.rindex(")")])
                values = [evaluator.evaluate(tokenize(x)) for x in a]
                if len(values) == 2 and isinstance(values[0], int):
                    constants[name] = bytes([values[1]]) * values[0]
                elif len(values) == 2:
                    constants[name] = values[0][:values[1]]
                else:
                    constants[name] = values[0]
        except Unknown:
            pass
    for m in re.finditer(r"^std::string (\w+)\(const std::string& (\w+)\)\s*\{\s*return (.*?);\s*\}",
                         source, re.M | re.S):
        functions[m.group(1)] = (m.group(2), tokenize(m.group(3)))
    return evaluator


def encode(chunks):
    out = bytearray([0])  # the 2 x 20 grid
    for chunk in chunks:
        pieces = [chunk[i:i + PIECE] for i in range(0, len(chunk), PIECE)] or []
        for n, piece in enumerate(pieces):
            control = len(piece) | (PAINT if n == len(pieces) - 1 else 0)
            out.append(control)
            out += piece
    return bytes(out)


def replay_cases(source, evaluator):
    """(name, variant or None, chunks) of every Replay{...} in the file."""
    for m in re.finditer(r"Replay\{", source):
        start = m.end() - 1
        end = matching(source, start, "{", "}")
        fields = split_top(source[start + 1:end - 1])
        name = fields[0].strip('"')
        variant = None
        chunk_field = fields[1]
        if fields[1].startswith("UTC1100::"):
            variant = fields[1].split("::")[1]
            chunk_field = fields[2]
        try:
            chunks = [evaluator.evaluate(tokenize(x)) for x in split_top(chunk_field.strip()[1:-1])]
            yield name, variant, chunks
        except Unknown as e:
            print(f"skipped replay {name}: {e}", file=sys.stderr)


def send_sequences(source, evaluator):
    """(test name, variant or None, chunks) of the Send calls of every test body."""
    for m in re.finditer(r"^TEST(?:_F|_P)?\((\w+),\s*(\w+)\)\s*\{", source, re.M):
        body_start = m.end() - 1
        body = source[body_start:matching(source, body_start, "{", "}")]
        build = re.search(r"Build\(UTC1100::(\w+)", body)
        variant = build.group(1) if build else None
        chunks = []
        for s in re.finditer(r"\bSend\(", body):
            call_end = matching(body, s.end() - 1, "(", ")")
            try:
                chunks.append(evaluator.evaluate(tokenize(body[s.end():call_end - 1])))
            except Unknown as e:
                print(f"stopped {m.group(1)}.{m.group(2)} at a Send: {e}", file=sys.stderr)
                break
        if chunks:
            yield f"{m.group(1)}.{m.group(2)}", variant, chunks


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    files = {
        "NativeCommandSetTest.cpp": lambda v: 0,
        "EpsonCommandSetTest.cpp": lambda v: 1,
        "EpsonMacroTest.cpp": lambda v: 1,
        "UTC1100CommandSetTest.cpp": lambda v: 3 if v == "EN" else 2,
    }
    seeds = {n: {} for n in range(4)}
    for file_name, target_of in files.items():
        path = root / "tests" / file_name
        if not path.exists():
            continue
        source = path.read_text()
        evaluator = read_definitions(source)
        for generator in (replay_cases, send_sequences):
            for name, variant, chunks in generator(source, evaluator):
                data = encode(chunks)
                seeds[target_of(variant)][hashlib.sha1(data).hexdigest()[:16]] = data
    for number, files_of in seeds.items():
        folder = root / "fuzz" / "corpus" / f"emulation-{number}"
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.iterdir():
            old.unlink()
        for name, data in sorted(files_of.items()):
            (folder / name).write_bytes(data)
        print(f"{folder.relative_to(root)}: {len(files_of)} seeds")


if __name__ == "__main__":
    main()
