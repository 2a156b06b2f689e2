#!/usr/bin/python3
"""Writes tests/condition_cases/cases.tsv: condition expressions with the value Python gives.

Run from the project root:
    python3 tests/condition_cases/gen_cases.py > tests/condition_cases/cases.tsv

Each row: the expression as a JSON string, a tab, the expected outcome as `sheettool eval`
prints it (int <digits> | float <repr> | bool True|False | str <JSON, ASCII escapes> | fail),
a tab, and a note. Rows whose note starts with "rule:" are cases where the condition language
deliberately differs from Python; their expectation is written by hand below, the others come
from Python itself.

Python is used through its own parser (ast) and operators. The reader first refuses what lies
outside the condition language (calls, attributes, subscripts, **, bitwise operators, is,
lambda, :=, comprehensions, sets, maps, f-strings and other prefixed or triple-quoted texts,
adjacent texts, None and other keywords, \\N{...} escapes, comments, complex numbers), then
computes with Python's own arithmetic, comparisons and truth, applying the language's rules:
a name that is reached fails; a text with a number fails except == (False) and != (True);
a list only as the last operand of in / not in; booleans count as integers.
"""
import ast
import io
import json
import keyword
import math
import random
import sys
import tokenize

sys.set_int_max_str_digits(0)
sys.setrecursionlimit(10000)

MAX_INT_BITS = 332193
MAX_TEXT = 1000000


class Fail(Exception):
    pass


OUR_WORDS = {'True', 'False', 'and', 'or', 'not', 'in', 'if', 'else'}


def has_named_escape(lit):
    i = 0
    while i < len(lit):
        if lit[i] == '\\':
            if i + 1 < len(lit) and lit[i + 1] == 'N':
                return True
            i += 2
        else:
            i += 1
    return False


def check_tokens(src):
    """Refuses texts Python reads but the condition language does not."""
    if '\0' in src or len(src.encode('utf-8', 'surrogatepass')) > 100000:
        raise Fail
    try:
        toks = list(tokenize.generate_tokens(io.StringIO(src).readline))
    except (tokenize.TokenError, SyntaxError, IndentationError):
        raise Fail
    depth = 0
    prev = None
    for t in toks:
        if t.type in (tokenize.COMMENT, tokenize.ERRORTOKEN, tokenize.INDENT, tokenize.DEDENT):
            raise Fail
        if t.type == tokenize.NEWLINE:
            if t.string != '':
                raise Fail  # a line break outside brackets
        if t.type == tokenize.NL:
            if depth == 0:
                raise Fail
        if t.type == tokenize.STRING:
            s = t.string
            q = 0
            while s[q] not in '\'"':
                q += 1
            if q > 0 or s.startswith('"""') or s.startswith("'''"):
                raise Fail
            if has_named_escape(s) or '\\\n' in s or '\\\r' in s:
                raise Fail
            if prev is not None and prev.type == tokenize.STRING:
                raise Fail  # adjacent texts
        if t.type == tokenize.NUMBER and t.string[-1] in 'jJ':
            raise Fail
        if t.type == tokenize.NAME and keyword.iskeyword(t.string) and t.string not in OUR_WORDS \
                and t.string != 'None':
            raise Fail
        if t.type == tokenize.OP:
            if t.string in '([':
                depth += 1
            elif t.string in ')]':
                depth -= 1
            if t.string not in {'+', '-', '*', '/', '//', '%', '==', '!=', '<', '<=', '>', '>=',
                                '(', ')', '[', ']', ','}:
                raise Fail
        if t.type not in (tokenize.NL, tokenize.NEWLINE, tokenize.ENDMARKER):
            prev = t
    return toks


def outside_strings(src, toks):
    """The characters of src that lie outside text literals."""
    lines = src.splitlines(keepends=True)
    offs = [0]
    for ln in lines:
        offs.append(offs[-1] + len(ln))
    mask = [True] * len(src)
    for t in toks:
        if t.type == tokenize.STRING:
            a = offs[t.start[0] - 1] + t.start[1]
            b = offs[t.end[0] - 1] + t.end[1]
            for k in range(a, b):
                mask[k] = False
    return ''.join(c for c, m in zip(src, mask) if m)


ALLOWED = (ast.Expression, ast.Constant, ast.Name, ast.BoolOp, ast.UnaryOp, ast.BinOp,
           ast.Compare, ast.IfExp, ast.List, ast.Tuple, ast.Load, ast.And, ast.Or, ast.Not,
           ast.USub, ast.UAdd, ast.Add, ast.Sub, ast.Mult, ast.Div, ast.FloorDiv, ast.Mod,
           ast.Eq, ast.NotEq, ast.Lt, ast.LtE, ast.Gt, ast.GtE, ast.In, ast.NotIn)


def check_tree(tree):
    lists_ok = set()
    for node in ast.walk(tree):
        if not isinstance(node, ALLOWED):
            raise Fail
        if isinstance(node, ast.Constant) and not (
                node.value is None or type(node.value) in (bool, int, float, str)):
            raise Fail
        if isinstance(node, ast.Compare):
            last = node.comparators[-1]
            if isinstance(last, (ast.List, ast.Tuple)) and isinstance(node.ops[-1], (ast.In, ast.NotIn)):
                lists_ok.add(id(last))
    for node in ast.walk(tree):
        if isinstance(node, (ast.List, ast.Tuple)) and id(node) not in lists_ok:
            raise Fail


def is_num(v):
    return type(v) in (int, float, bool)


def check_value(v):
    if type(v) is int and v.bit_length() > MAX_INT_BITS:
        raise Fail
    if type(v) is str and len(v.encode('utf-8', 'surrogatepass')) > MAX_TEXT:
        raise Fail
    return v


def num_eq(a, b):
    return a == b


def ev(node):
    if isinstance(node, ast.Expression):
        return ev(node.body)
    if isinstance(node, ast.Constant):
        if node.value is None:
            raise Fail  # None is a name here
        return check_value(node.value)
    if isinstance(node, ast.Name):
        raise Fail
    if isinstance(node, ast.IfExp):
        return ev(node.body) if ev(node.test) else ev(node.orelse)
    if isinstance(node, ast.BoolOp):
        is_or = isinstance(node.op, ast.Or)
        v = None
        for e in node.values:
            v = ev(e)
            if bool(v) == is_or:
                return v
        return v
    if isinstance(node, ast.UnaryOp):
        v = ev(node.operand)
        if isinstance(node.op, ast.Not):
            return not v
        if type(v) is str:
            raise Fail
        return -v if isinstance(node.op, ast.USub) else +v
    if isinstance(node, ast.BinOp):
        a = ev(node.left)
        b = ev(node.right)
        if type(a) is str or type(b) is str:
            if isinstance(node.op, ast.Add) and type(a) is str and type(b) is str:
                return check_value(a + b)
            raise Fail
        try:
            if isinstance(node.op, ast.Add):
                r = a + b
            elif isinstance(node.op, ast.Sub):
                r = a - b
            elif isinstance(node.op, ast.Mult):
                if type(a) is not float and type(b) is not float and a and b and \
                        int(a).bit_length() + int(b).bit_length() > MAX_INT_BITS + 1:
                    raise Fail
                r = a * b
            elif isinstance(node.op, ast.Div):
                r = a / b
            elif isinstance(node.op, ast.FloorDiv):
                r = a // b
            else:
                r = a % b
        except (ZeroDivisionError, OverflowError):
            raise Fail
        if type(r) is bool:
            r = int(r)
        return check_value(r)
    if isinstance(node, ast.Compare):
        a = ev(node.left)
        for op, cn in zip(node.ops, node.comparators):
            if isinstance(cn, (ast.List, ast.Tuple)):
                elems = [ev(e) for e in cn.elts]
                found = any(eq(a, e) for e in elems)
                return found if isinstance(op, ast.In) else not found
            b = ev(cn)
            if not cmp(op, a, b):
                return False
            a = b
        return True
    raise Fail


def eq(a, b):
    if (type(a) is str) != (type(b) is str):
        return False
    return a == b


def cmp(op, a, b):
    if isinstance(op, (ast.In, ast.NotIn)):
        if type(a) is not str or type(b) is not str:
            raise Fail
        return (a in b) if isinstance(op, ast.In) else (a not in b)
    if isinstance(op, ast.Eq):
        return eq(a, b)
    if isinstance(op, ast.NotEq):
        return not eq(a, b)
    if (type(a) is str) != (type(b) is str):
        raise Fail
    if isinstance(op, ast.Lt):
        return a < b
    if isinstance(op, ast.LtE):
        return a <= b
    if isinstance(op, ast.Gt):
        return a > b
    return a >= b


def outcome(src):
    src = src.lstrip(' \t')  # as eval() does; spaces and tabs are allowed anywhere
    try:
        toks = check_tokens(src)
        rest = outside_strings(src, toks)
        if any(c in rest for c in '\f\\#\v'):
            raise Fail
        if any(c in rest for c in '\n\r'):
            # line breaks only inside brackets (the tokenizer checked that); nothing before or after
            if src.strip(' \t') != src.strip(' \t\r\n'):
                raise Fail
        tree = ast.parse(src, mode='eval')
        check_tree(tree)
        v = ev(tree)
    except Fail:
        return 'fail'
    except (SyntaxError, ValueError, MemoryError, RecursionError):
        return 'fail'
    return show(v)


def max_depth(tree):
    best = 0
    stack = [(tree, 0)]
    while stack:
        n, d = stack.pop()
        best = max(best, d)
        for c in ast.iter_child_nodes(n):
            stack.append((c, d + 1))
    return best // 2


def show(v):
    if type(v) is bool:
        return 'bool ' + str(v)
    if type(v) is int:
        return 'int ' + str(v)
    if type(v) is float:
        return 'float ' + repr(v)
    # non-ASCII kept; a lone surrogate written as its escape
    text = json.dumps(v, ensure_ascii=False)
    return 'str ' + ''.join('\\u%04x' % ord(c) if 0xD800 <= ord(c) <= 0xDFFF else c for c in text)


# ---- hand-written cases --------------------------------------------------------------------

HAND = r"""
1 if 35>18 and '张三'=='张三' else 0
1 if ( 7.5>3 and 7.5<=10 ) else 0
1 if ( 3<7.5<=10 ) else 0
1 if ( abc>3 ) else 0
1 if >18 else 0
1 if 20>18 or 教授=='教授' else 0
1 if 17>18 or 教授=='教授' else 0
1 if 1 if 20>18 else 0 else 0
1 if (1 if 20>18 else 0) else 0
1 if 20>18 AND 20<60 else 0
1 if 20>18 and 20<60 else 0
123456789012345678==123456789012345679
123456789012345678+1
'12345678901234567X'=='12345678901234567X'
0123
0
00
007.5
0_0
0_7.5
00e5
01e5
1_000
1__000
1_
0x1F
0X1f
0x_1
0x
0o17
0o18
0b101
0b2
0x1for 2
1if 1 else 0
1else
1e5
1E5
2.5E-3
.5
5.
1.e5
1._5
1e
1e+
1e1_0
1.5_5
1e999
-1e999
1e999-1e999
1e-999
1j
1 if 1 else 1j
'abc'
"abc"
'a"b'
"a'b"
'it\'s'
"say \"hi\""
'\\'
'\n\t\r'
'\a\b\f\v'
'\x41\x4a'
'\x4'
'\x4g'
'\u4e2d\u6587'
'\u4e2'
'\U0001F600'
'\U00110000'
'\U0000004'
'\101\60\0'
'\777'
'\400'
'\8'
'\q'
'\ '
'\中'
'\N{DIGIT ONE}'
'\ud800'
'\ud83d\ude00'=='😀'
''
""
''''''
'''a'''
b'a'
r'a'
f'a'
u'a'
rb'a'
'a' 'b'
'a''b'
'a' + 'b'
'a' * 2
2 * 'a'
'a' - 'b'
-'a'
+'a'
'a' + 1
True
False
True + True
True * 3
True / 2
-True
+True
not True
not 0
not ''
not 0.0
not 'a'
None
1 if 1 else None
x
1 if 1 else x
1 if 0 else x
x if 0 else 1
0 and x
1 or x
0 or x
1 and x
7 // 2
-7 // 2
7 // -2
7 % -2
-7 % 2
7 % 2
7.5 // 2
-7.5 // 2
7.5 % -2
-7.5 % 2
7 / 2
1 / 3
7 / 0
7 // 0
7 % 0
7.0 / 0
7.0 // 0.0
7 % 0.0
0.0 % -2
-0.0
0 / -5
-0.0 // 1
1e308 * 10
1e308 + 1e308
10**2
2 ** 3
~1
1 & 2
1 | 2
1 ^ 2
1 << 2
1 >> 2
1 @ 2
1 is 1
1 is not 1
lambda: 1
(x := 1)
[x for x in 'ab']
{1}
{1: 2}
f(1)
'a'.upper()
'abc'[0]
'abc'[0:1]
...
1 if 1 else lambda: 0
1 in [1, 2]
1 in (1, 2)
1 in (1,)
1 in (1)
1 in []
1 in ()
1 in [1,]
1 in [,]
1 not in [2, 3]
1 in [1] == [1]
[1] in [[1]]
[1]
(1, 2)
1 in ([1])
1 in [1] + [2]
-[1]
1 in [1, x]
1 in [x, 1]
'a' in 'abc'
'' in 'abc'
'd' in 'abc'
'a' not in 'abc'
1 in 'abc'
'a' in 1
1 in 1
'1' in [1, 2]
1 in ['1']
1.0 in [1]
True in [1]
2 in [1, True+1]
'10' < '9'
'abc' < 'abd'
'a' < 'B'
'é' > 'z'
'a' == 1
'a' != 1
'a' < 1
'a' >= 1
1 == 1.0
True == 1
False == 0.0
1 < 2 < 3
1 < 3 < 2
3 > 2 > 1 == 1
1 < 2 < x
2 < 1 < x
1 == 1 in 'abc'
2**53 + 1 == 2.0**53 + 1
9007199254740993 == 9007199254740992.0
9007199254740993 > 9007199254740992.0
9007199254740993 < 9007199254740994.0
10**400 > 1e308
99999999999999999999999999999999 > 1e999
-99999999999999999999999999999999 > -1e999
1e999 - 1e999 == 1e999 - 1e999
1e999 - 1e999 != 1
1 + 1e999 - 1e999 < 1
9999999999999999999999 * 9999999999999999999999
9999999999999999999999 // 7
-9999999999999999999999 // 7
9999999999999999999999 % -7
9999999999999999999999 / 7
99999999999999999999999999999999999999999999 / 3
1 / 99999999999999999999999999999999999999999999
9223372036854775807 + 1
-9223372036854775807 - 1 - 1
-9223372036854775808 // -1
-(-9223372036854775807 - 1)
9223372036854775807 * 2
9007199254740993 / 1
9007199254740993 + 0.0
2 * 99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999.0
0.1 + 0.2
1.1 * 3
1e16
1e15
123456789012345680.0
0.0001
0.00001
1.5e-7
-0.0 == 0
(1 + 2) * 3
1 + 2 * 3
-2 * -3
--1
- - 1
-+-1
1 - -1
1 +-+- 1
(1)
((1))
()
( )
(1,)
(1
1)
[1
1]
(1]
1 +
+ 1
1 2
1 , 2
1,
,
1 if 1
1 if 1 else
if 1 else 2
1 else 2
not
1 not 2
1 not in 'a1'
1 == not 0
not 1 == 2
not not 1
1 and 2
0 and 2
1 or 2
0 or 0.0
'' or 'x'
'a' and 'b'
1 and 2 or 3
0 and 2 or 3
1 if 0 else 2 if 0 else 3
1 if 0 else 2 if 1 else 3
(1 if 0 else 2) if 0 else 3
1 if (1 if 0 else 0) else 2
1 + (2 if 1 else 3)
1 = 1
1 == = 1
1 === 1
1 <> 2
1 ! 2
1 -> 2
1 ; 2
1 : 2
a.b
1 .real
1.real
1..2
1.2.3
$
?
`1`
（1）
1＞0
1 if 1 else ①
1 if 1 else 张三
1 if 1 else _
1 if 1 else _1
1 if 1 else a1
1 if 1 else ｘ
1 if 1 else １
1 if 1 else ª
1 if 1 else 1a
1 if 1 else import
1 if 1 else is
1 if 1 else for
1 if 1 else await
1 if 1 else yield
1 if 1 else match
1 if 1 else case
1 if 1 else print
1 if 1 else __debug__
1 if 1 else ｉｆ
(1 +
2)
[1,
2] == 0
1 +
2
1 in [1,
2]
(1 + 2
)
(1\
+ 2)
1 + \
2
1 # comment
1	+	2
 1 + 2
1 + 2 
1+2
'a	b'
"""

RULES = [
    # (expression, expected, why the language differs from Python here)
    ("'a' * 2", 'fail', 'rule: a text times a number is a failure'),
    ("2 * 'a'", 'fail', 'rule: a text times a number is a failure'),
    ("'a' 'b'", 'fail', 'rule: adjacent texts are not joined'),
    ("'a''b'", 'fail', 'rule: adjacent texts are not joined'),
    ("None", 'fail', 'rule: None is a name'),
    ("1 if 0 else None", 'fail', 'rule: None is a name'),
    ("1 if 1 else None", 'int 1', 'rule: a name not reached is read'),
    ("[1]", 'fail', 'rule: a list only right of in'),
    ("(1, 2)", 'fail', 'rule: a list only right of in'),
    ("1 if 1 else [1]", 'fail', 'rule: a list only right of in, whether reached or not'),
    ("1 in [1] == [1]", 'fail', 'rule: a list only as the last operand'),
    ("[1] in [[1]]", 'fail', 'rule: a list only right of in'),
    ("1 in [1] + [2]", 'fail', 'rule: no list arithmetic'),
    ("[] and 1", 'fail', 'rule: a list only right of in'),
    ("1 if 1 else 1j", 'fail', 'rule: no complex numbers'),
    ("1 if 1 else b'a'", 'fail', 'rule: no prefixed texts'),
    ("1 if 1 else lambda: 0", 'fail', 'rule: constructs outside the language fail the whole text'),
    ("1 if 1 else 2 ** 3", 'fail', 'rule: no power operator, also where it is not reached'),
    ("1 if 1 else f(1)", 'fail', 'rule: no calls, also where not reached'),
    ("'\\N{DIGIT ONE}'", 'fail', 'rule: named escapes are refused'),
    ("1\n", 'fail', 'rule: a line break only inside brackets'),
    ("\n1", 'fail', 'rule: a line break only inside brackets'),
    ("1 + \\\n2", 'fail', 'rule: no line continuation'),
    ("(1 + \\\n2)", 'fail', 'rule: no line continuation'),
    ("'a\\\nb'", 'fail', 'rule: a text stays on one line'),
    ("1 # note", 'fail', 'rule: no comments'),
    ("1\f+ 2", 'fail', 'rule: white space is spaces and tabs'),
    ("1 in (1 if 1 else 0,)", 'bool True', 'rule: list elements may be conditionals'),
    ("(" * 101 + "1" + ")" * 101, 'fail', 'rule: more than 100 nested brackets and operators'),
    ("-" * 120 + "1", 'fail', 'rule: more than 100 nested signs'),
    ("(" * 60 + "1" + ")" * 60, 'int 1', 'rule: deep but within the bound'),
    ("1" * 5000, 'int ' + "1" * 5000, 'rule: integers of any length (no 4300-digit limit)'),
    ("9" * 100001, 'fail', 'rule: text longer than 100,000 bytes'),
    ("0x" + "f" * 84000, 'fail', 'rule: integers beyond about 100,000 decimal digits'),
]


def rand_case(rng):
    """A random expression from the language, with an occasional foreign piece."""
    def lit():
        r = rng.random()
        if r < 0.25:
            return str(rng.choice([0, 1, 2, 3, 7, 10, 18, 20, 35, 60, 100, -1, 2**31, 2**53 + 1,
                                   2**63 - 1, 2**63, 2**64 + 3, 10**20, 10**30 + 7,
                                   rng.randint(-10**6, 10**6)]))
        if r < 0.4:
            return rng.choice(['0.0', '0.5', '1.0', '2.5', '1e5', '1e-5', '7.5', '.5', '5.',
                               '1e308', '1e-320', '3.14159', '1e16', '0.1', '2.5E-3', '1e999',
                               '123456789.125', '9007199254740993.0'])
        if r < 0.5:
            return rng.choice(['0x1F', '0o17', '0b101', '1_000', '00', '0_0', '007.5', '0xff_ff'])
        if r < 0.7:
            return rng.choice(["'abc'", "'a'", "''", "'10'", "'9'", "'张三'", "'张'", '"xyz"',
                               "'x'", "'\\n'", "'\\x41'", "'\\u4e2d'", "'A'", "'人民路'",
                               "'人民路东段'", "'\\t1'", "'1'", "'é'", "'\\\\'"])
        if r < 0.8:
            return rng.choice(['True', 'False'])
        if r < 0.85:
            return rng.choice(['x', 'abc', '张三', 'y1', '_'])
        return str(rng.randint(-50, 50))

    def expr(d):
        if d <= 0:
            return lit()
        r = rng.random()
        if r < 0.15:
            return lit()
        if r < 0.35:
            op = rng.choice(['+', '-', '*', '/', '//', '%', '+', '-'])
            return f'{expr(d - 1)} {op} {expr(d - 1)}'
        if r < 0.55:
            op = rng.choice(['==', '!=', '<', '<=', '>', '>=', 'in', 'not in'])
            if op in ('in', 'not in') and rng.random() < 0.4:
                n = rng.randint(0, 3)
                elems = ', '.join(expr(d - 2) for _ in range(n))
                if rng.random() < 0.5:
                    return f'{expr(d - 1)} {op} [{elems}]'
                return f'{expr(d - 1)} {op} ({elems}{"," if n == 1 else ""})'
            s = f'{expr(d - 1)} {op} {expr(d - 1)}'
            if rng.random() < 0.3:
                s += f' {rng.choice(["<", "<=", "=="])} {expr(d - 1)}'
            return s
        if r < 0.65:
            return f'{expr(d - 1)} {rng.choice(["and", "or"])} {expr(d - 1)}'
        if r < 0.72:
            return f'not {expr(d - 1)}'
        if r < 0.8:
            return f'{rng.choice(["-", "+", "-"])}{expr(d - 1)}'
        if r < 0.9:
            return f'({expr(d - 1)})'
        return f'{expr(d - 1)} if {expr(d - 1)} else {expr(d - 1)}'

    s = expr(rng.randint(1, 4))
    if rng.random() < 0.08:
        # a foreign piece somewhere
        bad = rng.choice(['**', '~', '.', '(', ')', '[', ']', '&', ' is ', ',', '@', '=', ';',
                          '（', ' lambda ', ' None ', '#'])
        k = rng.randint(0, len(s))
        s = s[:k] + bad + s[k:]
    return s


TOKEN_ATOMS = ['0', '1', '2', '7', '-3', '00', '0_0', '1_0', '0x1f', '0o17', '0b1', '1.5', '.5', '5.',
               '1e3', '2.5e-3', '007.5', '1e999', '0.0', '9007199254740993',
               '123456789012345678901', "'a'", "'ab'", "''", "'\\x41'", "'\\n'", "'张'", '"b"',
               "'\\q'", "'\\101'", "'\\u00e9'", "'\\ud800'", "'10'", "'9'", 'True', 'False', 'x',
               'None', '张三']
TOKEN_OPS = ['+', '-', '*', '/', '//', '%', '==', '!=', '<', '<=', '>', '>=', ' in ', ' not in ',
             ' and ', ' or ', ' if ', ' else ', 'not ', '(', ')', '[', ']', ',']


def token_case(rng):
    """Literals and operators strung together with or without spaces: exercises the reader."""
    parts = []
    for i in range(rng.randint(1, 9)):
        parts.append(rng.choice(TOKEN_ATOMS) if i % 2 == 0 or rng.random() < 0.2 else rng.choice(TOKEN_OPS))
        if rng.random() < 0.5:
            parts.append(' ')
    return ''.join(parts)


def number_case(rng):
    """Arithmetic and comparison over wide-ranging integers and doubles (rounding, overflow)."""
    import struct

    def lit():
        r = rng.random()
        if r < 0.35:
            return str(rng.randint(0, 10 ** rng.choice([1, 2, 5, 15, 16, 17, 18, 19, 20, 30, 60, 310, 320])))
        if r < 0.6:
            f = struct.unpack('d', struct.pack('Q', rng.getrandbits(64)))[0]
            if f != f:
                return '(1e999-1e999)'
            if f in (float('inf'), float('-inf')):
                return '1e999' if f > 0 else '(-1e999)'
            t = repr(f)
            return '(' + t + ')' if t.startswith('-') else t
        if r < 0.75:
            return repr(rng.uniform(-100, 100))
        if r < 0.85:
            return str(2 ** rng.randint(0, 1100) + rng.randint(-3, 3))
        return rng.choice(['0', '1', '2', '3', '0.0', 'True', 'False', '0.5', '1e-320', '4.9e-324'])

    def expr(d):
        if d == 0 or rng.random() < 0.3:
            return lit()
        op = rng.choice(['+', '-', '*', '/', '//', '%', '/', '/', '==', '<', '>=', '!='])
        return '(' + expr(d - 1) + ' ' + op + ' ' + expr(d - 1) + ')'
    return expr(rng.randint(1, 3))


def main():
    rows = []
    seen = set()
    rule_map = {e: (exp, note) for e, exp, note in RULES}

    def add(e, note=''):
        if e in seen:
            return
        seen.add(e)
        if e in rule_map:
            exp, note = rule_map[e]
        else:
            exp = outcome(e)
        rows.append((e, exp, note))

    for e, exp, note in RULES:
        add(e)
    for line in HAND.split('\n'):
        if line == '':
            continue
        add(line, 'edge')
    # multi-line hand cases
    for e in ['(1 +\n2)', '[1,\n2] == 0', '1 +\n2', '1 in [1,\n2]', '(1 + 2\n)', '1 in [1,\r\n2]',
              "'a\nb'", "1 if (2 >\n 1) else 0", "1 if 2 >\n 1 else 0"]:
        add(e, 'edge')
    # every pair of these numbers under every operator
    nums = ['0', '1', '-1', '7', '-7', '2', '-2', '3', '0.0', '-0.0', '7.5', '-7.5', '0.1', '1e308',
            '-1e308', '1e999', '-1e999', '(1e999-1e999)', '1e-320', '9007199254740993',
            '-9007199254740993', '99999999999999999999999', '-123456789012345678901234567890',
            '2' + '0' * 400, 'True', 'False']
    for a in nums:
        for b in nums:
            for op in ['+', '-', '*', '/', '//', '%', '==', '<', '>=']:
                add(f'{a} {op} {b}', 'numbers')
    rng = random.Random(20261215)
    for _ in range(4000):
        add(rng_case := rand_case(rng), 'random')
    rng = random.Random(7)
    for _ in range(2500):
        add(token_case(rng), 'tokens')
    rng = random.Random(11)
    for _ in range(1500):
        add(number_case(rng), 'numbers')
    out = sys.stdout
    out.write('# expression (JSON)\texpected\tnote  -- generated by gen_cases.py, do not edit\n')
    for e, exp, note in rows:
        out.write(json.dumps(e, ensure_ascii=False) + '\t' + exp + '\t' + note + '\n')


if __name__ == '__main__':
    main()
