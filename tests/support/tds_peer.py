#!/usr/bin/env python3
"""A SQL Server stand-in on loopback for the tests: speaks enough TDS 7.x for FreeTDS's ODBC driver.

It answers PRELOGIN and LOGIN7, acknowledges the login, and answers SQL batches, RPC calls (sp_executesql,
sp_prepare, sp_execute, sp_prepexec, sp_unprepare, the sp_cursor* calls), transaction-manager requests and
attentions from a script of result rows, DONE tokens and errors. Everything that arrives is written as one JSON
object a line to the record file, flushed at once, so that a test reads it while the peer runs.

    tds_peer.py --script script.json --record record.jsonl [--host 127.0.0.1] [--port 0] [--browser]

It prints "LISTENING <port>" once it accepts connections and ends when its standard input closes.

The script (all keys optional):
    {
      "collation": "chinese" (Chinese_PRC_CI_AS, the default) or "latin1" (Latin1_General_CI_AS): the server's,
      "login_error": {"number": 18456, "message": "Login failed for user 'sa'."},
      "disconnect_at_transaction": {"request": "commit", "times": 1}: the socket closed when that request arrives,
      "hang": true: a server that takes each connection and never answers (not even the PRELOGIN),
      "answer_after": 7.5: a slow server that takes each connection and answers only after that many seconds,
      "statements": [
        {"match": "python regular expression, searched in the statement text (case ignored)",
         "columns": [{"name": "n", "type": "int"}, {"name": "s", "type": "nvarchar"}],
         "rows": [[1, "甲"], [2, null]],
         "rowcount": 1,
         "error": {"number": 1222, "message": "Lock request time out period exceeded.",
                   "severity": 16, "state": 1, "after_rows": 0, "rollback": false},
         "disconnect": {"after_rows": 0, "times": 1},
         "hold": {"times": 1},
         "delay": 2.5}
      ]
    }
The first statement whose "match" is found answers; a statement nothing matches gets an empty DONE. Column types:
int, bigint, smallint, tinyint, bit, float, real, money, datetime, decimal(p,s) / numeric(p,s), nvarchar, nvarchar(max)
(sent in pieces of 1000 bytes), varchar (its text sent in GBK with a Chinese_PRC collation). Values: JSON numbers,
texts ("2024-01-31 08:30:00" for datetime, "12.50" for decimal and money), true/false, null. "rowcount" is the count
of a statement without columns. "more" lists further results of the statement (entries as these, without "match").
"error" ends the statement with that error after "after_rows" rows (before the first by default); "rollback" also
reports the transaction as rolled back, as the server does for a deadlock victim (1205). "disconnect" closes the socket
instead of answering, after sending "after_rows" rows (with their column list) when there are columns, as a server
that goes away mid-answer; only the first "times" statements that match are so answered (every one without "times"),
and later ones are answered as the entry says without it. "hold" never answers the statement (a server that hangs in
the middle of the conversation): the connection stays open, and what arrives on it after (a cancel) is recorded and
not answered; only the first "times" statements that match are held (every one without "times"). "delay" answers the
statement after that many seconds (a slow server); a cancel that came meanwhile is answered after it.

Record lines ("connection" numbers the connections from 1):
    {"event": "connect"}                        (a hanging or slow server took a connection)
    {"event": "prelogin", "encryption": 0, "instance": "..."}
    {"event": "login", "user", "password", "database", "tds_version": "7.4", "server", "app", "host", "language",
     "packet_size"}
    {"event": "batch", "text": "..."}
    {"event": "rpc", "proc": "sp_prepexec", "statement": "...", "declarations": "@P1 nvarchar(4000)",
     "values": [{"name": "@P1", "type": "nvarchar", "declared": "nvarchar(4000)", "value": "..."}],
     "params": [every parameter of the call as above, with "output"]}
    {"event": "transaction", "request": "begin" | "commit" | "rollback" | "save", "name": "", "begin_new": false}
    {"event": "attention"}
    {"event": "browser", "request": "..."}
    {"event": "disconnect"}
    {"event": "closed", "statement": "..."}     (the peer closed the socket as its script says)
    {"event": "held"}                           (the peer holds the last statement, as its script says)
    {"event": "ignored", "packet_type": 6}      (arrived on a held connection, not answered; 6 is a cancel)
"""

import argparse
import datetime
import decimal
import json
import os
import re
import socket
import socketserver
import struct
import sys
import threading
import time

# Packet types
BATCH, RPC, REPLY, ATTENTION, LOGIN7, TRANSACTION, PRELOGIN = 0x01, 0x03, 0x04, 0x06, 0x10, 0x0E, 0x12

# Tokens
COLMETADATA, ROW, DONE, DONEPROC, DONEINPROC = 0x81, 0xD1, 0xFD, 0xFE, 0xFF
ERROR_TOKEN, INFO, LOGINACK, ENVCHANGE, RETURNSTATUS, RETURNVALUE = 0xAA, 0xAB, 0xAD, 0xE3, 0x79, 0xAC
DONE_MORE, DONE_ERROR, DONE_COUNT, DONE_ATTN = 0x01, 0x02, 0x10, 0x20

# Chinese_PRC_CI_AS (LCID 0x0804, code page 936) and Latin1_General_CI_AS.
CHINESE_COLLATION = bytes([0x04, 0x08, 0xD0, 0x00, 0x00])
LATIN_COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])
LCID_CODEPAGE = {0x0804: "gbk", 0x0404: "big5", 0x0409: "cp1252", 0x0411: "cp932", 0x0412: "cp949"}

PROC_IDS = {1: "sp_cursor", 2: "sp_cursoropen", 3: "sp_cursorprepare", 4: "sp_cursorexecute",
            5: "sp_cursorprepexec", 6: "sp_cursorunprepare", 7: "sp_cursorfetch", 8: "sp_cursoroption",
            9: "sp_cursorclose", 10: "sp_executesql", 11: "sp_prepare", 12: "sp_execute", 13: "sp_prepexec",
            14: "sp_prepexecrpc", 15: "sp_unprepare"}

ACK_VERSIONS = {"7.0": b"\x07\x00\x00\x00", "7.1": b"\x71\x00\x00\x01", "7.2": b"\x72\x09\x00\x02",
                "7.3": b"\x73\x0B\x00\x03", "7.4": b"\x74\x00\x00\x04"}


class Record:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "a", encoding="utf-8")

    def write(self, **event):
        with self.lock:
            self.file.write(json.dumps(event, ensure_ascii=False, default=str) + "\n")
            self.file.flush()


def ucs2(text):
    return text.encode("utf-16-le")


def b_varchar(text):
    data = ucs2(text)
    return bytes([len(data) // 2]) + data


def us_varchar(text):
    data = ucs2(text)
    return struct.pack("<H", len(data) // 2) + data


class Reader:
    def __init__(self, data, pos=0):
        self.data, self.pos = data, pos

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("request shorter than its fields")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def b_varchar(self):
        return self.take(self.u8() * 2).decode("utf-16-le")

    def at_end(self):
        return self.pos >= len(self.data)


# ---------------------------------------------------------------- types of RPC parameters

FIXED = {0x1F: ("null", 0), 0x30: ("tinyint", 1), 0x32: ("bit", 1), 0x34: ("smallint", 2), 0x38: ("int", 4),
         0x3A: ("smalldatetime", 4), 0x3B: ("real", 4), 0x3C: ("money", 8), 0x3D: ("datetime", 8),
         0x3E: ("float", 8), 0x7A: ("smallmoney", 4), 0x7F: ("bigint", 8)}
BYTELEN = {0x24: "uniqueidentifier", 0x26: "intn", 0x37: "decimal", 0x3F: "numeric", 0x68: "bitn",
           0x6A: "decimal", 0x6C: "numeric", 0x6D: "floatn", 0x6E: "moneyn", 0x6F: "datetimen", 0x2F: "char",
           0x27: "varchar", 0x2D: "binary", 0x25: "varbinary"}
USHORTLEN = {0xA5: "varbinary", 0xA7: "varchar", 0xAD: "binary", 0xAF: "char", 0xE7: "nvarchar", 0xEF: "nchar"}
LONGLEN = {0x23: "text", 0x63: "ntext", 0x22: "image"}


def read_type_info(r, collations):
    """TYPE_INFO of an RPC parameter: a dict with type, size, precision, scale, collation."""
    t = r.u8()
    if t in FIXED:
        return {"code": t, "type": FIXED[t][0], "size": FIXED[t][1]}
    if t in BYTELEN:
        info = {"code": t, "type": BYTELEN[t], "size": r.u8()}
        if t in (0x37, 0x3F, 0x6A, 0x6C):
            info["precision"], info["scale"] = r.u8(), r.u8()
        return info
    if t == 0x28:
        return {"code": t, "type": "date"}
    if t in (0x29, 0x2A, 0x2B):
        return {"code": t, "type": {0x29: "time", 0x2A: "datetime2", 0x2B: "datetimeoffset"}[t], "scale": r.u8()}
    if t in USHORTLEN:
        info = {"code": t, "type": USHORTLEN[t], "size": r.u16()}
        if t in (0xA7, 0xAF, 0xE7, 0xEF) and collations:
            info["collation"] = r.take(5)
        return info
    if t in LONGLEN:
        info = {"code": t, "type": LONGLEN[t], "size": r.u32()}
        if t in (0x23, 0x63) and collations:
            info["collation"] = r.take(5)
        return info
    raise ValueError("parameter type 0x%02X not understood" % t)


def codepage(collation):
    if not collation:
        return "cp1252"
    lcid = collation[0] | (collation[1] << 8) | ((collation[2] & 0x0F) << 16)
    return LCID_CODEPAGE.get(lcid, "cp1252")


def days_time(days, fraction_300):
    base = datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days)
    return base + datetime.timedelta(milliseconds=round(fraction_300 * 10 / 3))


def decode_plain(info, data):
    t = info["type"]
    if t in ("nvarchar", "nchar", "ntext"):
        return data.decode("utf-16-le", errors="replace")
    if t in ("varchar", "char", "text"):
        return data.decode(codepage(info.get("collation")), errors="replace")
    if t in ("intn", "tinyint", "smallint", "int", "bigint"):
        return int.from_bytes(data, "little", signed=len(data) > 1)
    if t in ("bitn", "bit"):
        return bool(data[0])
    if t in ("floatn", "float", "real"):
        return struct.unpack("<d" if len(data) == 8 else "<f", data)[0]
    if t in ("moneyn", "money", "smallmoney"):
        if len(data) == 8:
            high, low = struct.unpack("<iI", data)
            units = (high << 32) | low
        else:
            units = struct.unpack("<i", data)[0]
        return str(decimal.Decimal(units) / 10000)
    if t in ("datetimen", "datetime", "smalldatetime"):
        if len(data) == 8:
            days, frac = struct.unpack("<iI", data)
            return days_time(days, frac).strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]
        days, minutes = struct.unpack("<HH", data)
        return (datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days, minutes=minutes)).isoformat(" ")
    if t in ("decimal", "numeric"):
        sign, units = data[0], int.from_bytes(data[1:], "little")
        value = decimal.Decimal(units).scaleb(-info.get("scale", 0))
        return str(value if sign else -value)
    if t == "date":
        return str(datetime.date(1, 1, 1) + datetime.timedelta(days=int.from_bytes(data, "little")))
    if t == "datetime2":
        ticks, days = int.from_bytes(data[:-3], "little"), int.from_bytes(data[-3:], "little")
        since = datetime.timedelta(days=days, microseconds=ticks * 10 ** 6 // 10 ** info["scale"])
        value = datetime.datetime(1, 1, 1) + since
        return value.strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]
    return data.hex()


def read_value(r, info):
    code = info["code"]
    if code in FIXED:
        size = FIXED[code][1]
        return None if size == 0 else decode_plain(info, r.take(size))
    if code in USHORTLEN and info["size"] == 0xFFFF:  # PLP: (max) types
        total = r.u64()
        if total == 0xFFFFFFFFFFFFFFFF:
            return None
        data = b""
        while True:
            chunk = r.u32()
            if chunk == 0:
                break
            data += r.take(chunk)
        return decode_plain(info, data)
    if code in USHORTLEN:
        n = r.u16()
        return None if n == 0xFFFF else decode_plain(info, r.take(n))
    if code in LONGLEN:
        n = r.u32()
        return None if n == 0xFFFFFFFF else decode_plain(info, r.take(n))
    n = r.u8()
    return None if n == 0 else decode_plain(info, r.take(n))


def declared_name(info):
    t = info["type"]
    names = {"intn": {1: "tinyint", 2: "smallint", 4: "int", 8: "bigint"},
             "floatn": {4: "real", 8: "float"}, "moneyn": {4: "smallmoney", 8: "money"},
             "datetimen": {4: "smalldatetime", 8: "datetime"}}
    if t in names:
        return names[t].get(info["size"], t)
    if t == "bitn":
        return "bit"
    return t


# ---------------------------------------------------------------- result tokens

def column_type(spec):
    """(TYPE_INFO bytes, encoder of a value) of a script column type."""
    t = spec.strip().lower()
    m = re.fullmatch(r"(decimal|numeric)\s*\(\s*(\d+)\s*,\s*(\d+)\s*\)", t)
    if m or t in ("decimal", "numeric"):
        precision, scale = (int(m.group(2)), int(m.group(3))) if m else (18, 0)
        code = 0x6A if t.startswith("decimal") else 0x6C
        size = 5 if precision <= 9 else 9 if precision <= 19 else 13 if precision <= 28 else 17

        def enc(v):
            d = decimal.Decimal(str(v)).scaleb(scale).to_integral_value()
            return bytes([size, 1 if d >= 0 else 0]) + int(abs(d)).to_bytes(size - 1, "little")
        return bytes([code, size, precision, scale]), enc
    ints = {"tinyint": 1, "smallint": 2, "int": 4, "bigint": 8}
    if t in ints:
        n = ints[t]
        return bytes([0x26, n]), lambda v: bytes([n]) + int(v).to_bytes(n, "little", signed=n > 1)
    if t == "bit":
        return bytes([0x68, 1]), lambda v: bytes([1, 1 if v else 0])
    if t == "float":
        return bytes([0x6D, 8]), lambda v: bytes([8]) + struct.pack("<d", float(v))
    if t == "real":
        return bytes([0x6D, 4]), lambda v: bytes([4]) + struct.pack("<f", float(v))
    if t == "money":
        def enc_money(v):
            units = int((decimal.Decimal(str(v)) * 10000).to_integral_value())
            return bytes([8]) + struct.pack("<iI", units >> 32, units & 0xFFFFFFFF)
        return bytes([0x6E, 8]), enc_money
    if t == "datetime":
        def enc_dt(v):
            value = datetime.datetime.fromisoformat(str(v))
            delta = value - datetime.datetime(1900, 1, 1)
            seconds = delta.seconds + delta.microseconds / 1e6
            return bytes([8]) + struct.pack("<iI", delta.days, round(seconds * 300))
        return bytes([0x6F, 8]), enc_dt
    if t == "nvarchar(max)":
        def enc_plp(v):
            data = ucs2(str(v))
            out = struct.pack("<Q", len(data))
            for i in range(0, len(data), 1000):
                out += struct.pack("<I", len(data[i:i + 1000])) + data[i:i + 1000]
            return out + struct.pack("<I", 0)
        return bytes([0xE7]) + struct.pack("<H", 0xFFFF) + CHINESE_COLLATION, enc_plp
    if t == "nvarchar":
        return bytes([0xE7]) + struct.pack("<H", 8000) + CHINESE_COLLATION, \
            lambda v: struct.pack("<H", len(ucs2(str(v)))) + ucs2(str(v))
    if t == "varchar":
        def enc_varchar(v):
            data = str(v).encode("gbk")
            return struct.pack("<H", len(data)) + data
        return bytes([0xA7]) + struct.pack("<H", 8000) + CHINESE_COLLATION, enc_varchar
    raise ValueError("column type %r not known to the peer" % spec)


def null_of(type_info):
    if type_info[0] in (0xE7, 0xA7):
        return b"\xff" * 8 if type_info[1:3] == b"\xff\xff" else b"\xff\xff"
    return b"\x00"


class Disconnect(Exception):
    """The script closes the socket here; payload: what goes out first, in a packet that does not end the reply."""

    def __init__(self, payload, statement):
        super().__init__(statement)
        self.payload, self.statement = payload, statement


class Hold(Exception):
    """The script never answers the statement."""


class Connection(socketserver.BaseRequestHandler):
    """One client connection."""

    def setup(self):
        self.packet_size = 4096
        self.version = "7.4"
        self.transaction = 0  # descriptor of the open transaction, 0 when none
        self.transactions = 0
        self.prepared = {}  # handle -> statement text
        self.handles = 0
        self.cursors = {}  # handle -> remaining rows and the script entry
        state = self.server.state
        with state.lock:
            state.connections += 1
            self.number = state.connections

    def record(self, **event):
        self.server.state.record.write(connection=self.number, **event)

    # ------------------------------------------------------------ framing

    def read_message(self):
        data, kind = b"", None
        while True:
            header = self.read_exact(8)
            if header is None:
                return None, None
            kind, status, length = header[0], header[1], struct.unpack(">H", header[2:4])[0]
            body = self.read_exact(length - 8)
            if body is None:
                return None, None
            data += body
            if status & 0x01:
                return kind, data

    def read_exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self.request.recv(n - len(out))
            if not chunk:
                return None
            out += chunk
        return out

    def send(self, payload, kind=REPLY, final=True):
        room = max(self.packet_size, 512) - 8
        chunks = [payload[i:i + room] for i in range(0, len(payload), room)] or [b""]
        for i, chunk in enumerate(chunks):
            status = 0x01 if i == len(chunks) - 1 and final else 0x00
            header = struct.pack(">BBHHBB", kind, status, len(chunk) + 8, 0, (i + 1) & 0xFF, 0)
            self.request.sendall(header + chunk)

    # ------------------------------------------------------------ tokens

    def wide_done(self):
        return self.version not in ("7.0", "7.1")

    def done(self, token, status, count=0):
        body = struct.pack("<HH", status, 0xC1 if token == DONE else 0xE0)
        body += struct.pack("<Q", count) if self.wide_done() else struct.pack("<I", count)
        return bytes([token]) + body

    def message(self, token, number, text, severity=16, state=1):
        body = struct.pack("<IBB", number, state, severity) + us_varchar(text) + b_varchar("PEER") + b_varchar("")
        body += struct.pack("<I", 1) if self.wide_done() else struct.pack("<H", 1)
        return bytes([token]) + struct.pack("<H", len(body)) + body

    def envchange(self, kind, new, old):
        body = bytes([kind]) + new + old
        return bytes([ENVCHANGE]) + struct.pack("<H", len(body)) + body

    def colmetadata(self, columns, hidden_rowstat=False):
        cols = [(c["name"], column_type(c["type"])) for c in columns]
        out = bytes([COLMETADATA]) + struct.pack("<H", len(cols) + (1 if hidden_rowstat else 0))
        user_type = (lambda: struct.pack("<I", 0)) if self.wide_done() else (lambda: struct.pack("<H", 0))
        collations = self.version != "7.0"
        for name, (info, _) in cols:
            if not collations and info[0] in (0xE7, 0xA7):
                info = info[:3]
            out += user_type() + struct.pack("<H", 0x0009) + info + b_varchar(name)
        if hidden_rowstat:
            out += user_type() + struct.pack("<H", 0x2000) + bytes([0x26, 4]) + b_varchar("ROWSTAT")
        return out, [enc for _, (_, enc) in cols], [info for _, (info, _) in cols]

    def rows(self, encoders, infos, rows, rowstat=False):
        out = b""
        for row in rows:
            out += bytes([ROW])
            for enc, info, value in zip(encoders, infos, row):
                out += null_of(info) if value is None else enc(value)
            if rowstat:
                out += bytes([4]) + struct.pack("<i", 1)
        return out

    def return_value(self, ordinal, name, value):
        user_type = struct.pack("<I", 0) if self.wide_done() else struct.pack("<H", 0)
        body = struct.pack("<H", ordinal) + b_varchar(name) + bytes([1]) + user_type + struct.pack("<H", 0)
        body += bytes([0x26, 4]) + (bytes([0]) if value is None else bytes([4]) + struct.pack("<i", value))
        return bytes([RETURNVALUE]) + body

    # ------------------------------------------------------------ the conversation

    def handle(self):
        script = self.server.state.script
        if script.get("hang"):
            self.record(event="connect")
            try:
                while self.request.recv(4096):
                    pass
            except OSError:
                pass
            self.record(event="disconnect")
            return
        if script.get("answer_after"):
            self.record(event="connect")
            time.sleep(float(script["answer_after"]))
        try:
            while True:
                kind, data = self.read_message()
                if kind is None:
                    break
                if kind == PRELOGIN:
                    self.prelogin(data)
                elif kind == LOGIN7:
                    if not self.login(data):
                        break
                elif kind == BATCH:
                    self.batch(data)
                elif kind == RPC:
                    self.rpc(data)
                elif kind == TRANSACTION:
                    self.transaction_request(data)
                elif kind == ATTENTION:
                    self.record(event="attention")
                    self.send(self.done(DONE, DONE_ATTN))
                else:
                    self.record(event="unknown", packet_type=kind, data=data.hex())
                    self.send(self.message(ERROR_TOKEN, 50000, "request not understood")
                              + self.done(DONE, DONE_ERROR))
        except Hold:  # the server hangs in the middle of the conversation, as the script says
            self.record(event="held")
            try:
                while True:
                    kind, _ = self.read_message()
                    if kind is None:
                        break
                    self.record(event="ignored", packet_type=kind)
            except OSError:
                pass
        except Disconnect as d:  # the server goes away, as the script says
            if d.payload:
                self.send(d.payload, final=False)
            self.record(event="closed", statement=d.statement)
            try:
                self.request.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        except (ConnectionError, OSError):
            pass
        except Exception as e:  # a request the peer does not understand: recorded, connection ended
            self.record(event="peer_failure", error=repr(e))
        self.record(event="disconnect")

    def prelogin(self, data):
        options, r = {}, Reader(data)
        while not r.at_end():
            token = r.u8()
            if token == 0xFF:
                break
            offset, length = struct.unpack(">HH", r.take(4))
            options[token] = data[offset:offset + length]
        instance = options.get(2, b"").split(b"\x00")[0].decode("latin-1")
        self.record(event="prelogin", encryption=options.get(1, b"\xff")[0], instance=instance)
        answer = [(0, bytes([10, 50, 0x06, 0x40, 0, 0])), (1, b"\x02"), (2, b"\x00"), (3, b""), (4, b"\x00")]
        head = b""
        offset = len(answer) * 5 + 1
        body = b""
        for token, value in answer:
            head += struct.pack(">BHH", token, offset + len(body), len(value))
            body += value
        self.send(head + b"\xff" + body)

    def login(self, data):
        r = Reader(data)
        r.take(4)
        version_bytes = r.take(4)
        self.version = {0x70: "7.0", 0x71: "7.1", 0x72: "7.2", 0x73: "7.3", 0x74: "7.4"}.get(
            version_bytes[3], version_bytes.hex())
        self.packet_size = r.u32() or 4096
        fields = {}
        for i, name in enumerate(["host", "user", "password", "app", "server", "extension", "library",
                                  "language", "database"]):
            offset, length = struct.unpack("<HH", data[36 + 4 * i:40 + 4 * i])
            raw = data[offset:offset + 2 * length]
            if name == "password":
                raw = bytes((((b ^ 0xA5) & 0x0F) << 4) | ((b ^ 0xA5) >> 4) for b in raw)
            fields[name] = raw.decode("utf-16-le", errors="replace") if name != "extension" else ""
        del fields["extension"]
        self.record(event="login", tds_version=self.version, packet_size=self.packet_size, **fields)
        failure = self.server.state.script.get("login_error")
        if failure:
            self.send(self.message(ERROR_TOKEN, failure.get("number", 18456), failure.get("message", "Login failed."),
                                   failure.get("severity", 14), failure.get("state", 1))
                      + self.done(DONE, DONE_ERROR))
            return False
        if self.version not in ACK_VERSIONS:
            self.version = "7.4"
        database = fields["database"] or "master"
        out = self.envchange(1, b_varchar(database), b_varchar("master"))
        out += self.message(INFO, 5701, "Changed database context to '%s'." % database, 0, 2)
        if self.version != "7.0":
            collation = LATIN_COLLATION if self.server.state.script.get("collation") == "latin1" else CHINESE_COLLATION
            out += self.envchange(7, bytes([5]) + collation, b"\x00")
        out += self.envchange(2, b_varchar("us_english"), b_varchar(""))
        out += self.envchange(4, b_varchar(str(self.packet_size)), b_varchar("4096"))
        ack = bytes([1]) + ACK_VERSIONS[self.version] + b_varchar("Microsoft SQL Server") + bytes([10, 50, 6, 64])
        out += bytes([LOGINACK]) + struct.pack("<H", len(ack)) + ack
        out += self.done(DONE, 0)
        self.send(out)
        return True

    def skip_headers(self, r):
        if self.version in ("7.0", "7.1"):
            return
        total = struct.unpack("<I", r.data[r.pos:r.pos + 4])[0]
        if 4 <= total <= len(r.data) - r.pos:
            r.take(total)

    def entry(self, text):
        for statement in self.server.state.script.get("statements", []):
            if re.search(statement.get("match", ""), text, re.IGNORECASE | re.DOTALL):
                return statement
        return {}

    def result(self, entry, in_proc=False, cursor=False, last=True):
        """Tokens of the statement's answer and whether it failed."""
        token = DONEINPROC if in_proc else DONE
        extra = entry.get("more", [])
        # The procedure's own DONEPROC follows, or more results.
        more = DONE_MORE if in_proc or extra or not last else 0
        error = entry.get("error")
        columns = entry.get("columns")
        rows = entry.get("rows", [])
        hold = entry.get("hold")
        if hold is not None:
            with self.server.state.lock:
                holding = hold.get("times") is None or entry.get("_holds", 0) < hold["times"]
                if holding:
                    entry["_holds"] = entry.get("_holds", 0) + 1
            if holding:
                raise Hold()
        if entry.get("delay"):
            time.sleep(float(entry["delay"]))
        disconnect = entry.get("disconnect")
        if disconnect is not None:
            with self.server.state.lock:
                closing = disconnect.get("times") is None or entry.get("_disconnects", 0) < disconnect["times"]
                if closing:
                    entry["_disconnects"] = entry.get("_disconnects", 0) + 1
            if closing:
                partial = b""
                if columns:
                    meta, encoders, infos = self.colmetadata(columns, cursor)
                    partial = meta + self.rows(encoders, infos, rows[:disconnect.get("after_rows", 0)], cursor)
                raise Disconnect(partial, "")
        out, failed = b"", False
        if columns:
            meta, encoders, infos = self.colmetadata(columns, cursor)
            if error:
                rows = rows[:error.get("after_rows", 0)]
            out += meta + self.rows(encoders, infos, rows, cursor)
        if error:
            out += self.error_tokens(error)
            out += self.done(token, more | DONE_ERROR | (DONE_COUNT if columns else 0), len(rows))
            failed = True
        elif columns:
            out += self.done(token, more | DONE_COUNT, len(rows))
        elif "rowcount" in entry:
            out += self.done(token, more | DONE_COUNT, entry["rowcount"])
        else:
            out += self.done(token, more)
        for i, following in enumerate(extra):
            body, _ = self.result(following, in_proc, cursor, last and i == len(extra) - 1)
            out += body
        return out, failed

    def error_tokens(self, error):
        out = self.message(ERROR_TOKEN, error.get("number", 50000), error.get("message", "error"),
                           error.get("severity", 16), error.get("state", 1))
        if error.get("rollback") and self.transaction:
            out += self.envchange(10, b"\x00", bytes([8]) + struct.pack("<Q", self.transaction))
            self.transaction = 0
        return out

    def batch(self, data):
        r = Reader(data)
        self.skip_headers(r)
        text = r.data[r.pos:].decode("utf-16-le", errors="replace")
        self.record(event="batch", text=text)
        words = text.strip().upper().split()
        out = b""
        if words[:2] in (["BEGIN", "TRAN"], ["BEGIN", "TRANSACTION"]) and not self.transaction:
            out += self.begin_transaction()
        elif words[:1] in (["COMMIT"], ["ROLLBACK"]) and len(words) <= 2 and self.transaction:
            out += self.end_transaction(words[0] == "COMMIT")
        try:
            body, _ = self.result(self.entry(text))
        except Disconnect as d:
            raise Disconnect(out + d.payload, text)
        self.send(out + body)

    # ------------------------------------------------------------ transactions

    def begin_transaction(self):
        self.transactions += 1
        self.transaction = 0x1000 + self.transactions
        return self.envchange(8, bytes([8]) + struct.pack("<Q", self.transaction), b"\x00")

    def end_transaction(self, commit):
        old = struct.pack("<Q", self.transaction)
        self.transaction = 0
        return self.envchange(9 if commit else 10, b"\x00", bytes([8]) + old)

    def transaction_request(self, data):
        r = Reader(data)
        self.skip_headers(r)
        request = r.u16()
        names = {5: "begin", 7: "commit", 8: "rollback", 9: "save", 0: "get_dtc_address", 1: "propagate"}
        event = {"request": names.get(request, str(request)), "name": "", "begin_new": False}
        out = b""
        if request == 5:
            r.u8()
            event["name"] = r.b_varchar()
            out += self.begin_transaction()
        elif request in (7, 8):
            event["name"] = r.b_varchar()
            flags = r.u8() if not r.at_end() else 0
            event["begin_new"] = bool(flags & 0x01)
            if self.transaction:
                out += self.end_transaction(request == 7)
            if event["begin_new"]:
                out += self.begin_transaction()
        elif request == 9:
            event["name"] = r.b_varchar()
        self.record(event="transaction", **event)
        closing = self.server.state.script.get("disconnect_at_transaction")
        if closing and closing.get("request") == event["request"]:
            with self.server.state.lock:
                now = closing.get("times") is None or closing.get("_done", 0) < closing["times"]
                if now:
                    closing["_done"] = closing.get("_done", 0) + 1
            if now:
                raise Disconnect(b"", event["request"])
        self.send(out + self.done(DONE, 0))

    # ------------------------------------------------------------ remote procedure calls

    def rpc(self, data):
        r = Reader(data)
        self.skip_headers(r)
        out = b""
        while not r.at_end():
            length = r.u16()
            proc = PROC_IDS.get(r.u16(), "?") if length == 0xFFFF else r.take(length * 2).decode("utf-16-le")
            r.u16()  # option flags
            params = []
            while not r.at_end() and r.data[r.pos] not in (0x80, 0xFF, 0xFE):
                name = r.b_varchar()
                status = r.u8()
                info = read_type_info(r, self.version != "7.0")
                value = read_value(r, info)
                params.append({"name": name, "type": declared_name(info), "value": value,
                               "output": bool(status & 0x01)})
            if not r.at_end():
                r.u8()  # the separator of the next call
            try:
                out += self.call(proc, params)
            except Disconnect as d:
                raise Disconnect(out + d.payload, d.statement)
        self.send(out)

    def call(self, proc, params):
        values = [p["value"] for p in params]
        statement, declarations, user = "", "", []
        if proc == "sp_executesql":
            statement, declarations, user = values[0] if values else "", values[1] if len(values) > 1 else "", params[2:]
        elif proc in ("sp_prepexec", "sp_prepare"):
            declarations = values[1] if len(values) > 1 else ""
            statement = values[2] if len(values) > 2 else ""
            user = params[3:] if proc == "sp_prepexec" else []
        elif proc == "sp_execute":
            statement = self.prepared.get(values[0], "") if values else ""
            user = params[1:]
        elif proc == "sp_cursoropen":
            statement = values[1] if len(values) > 1 else ""
            declarations = values[5] if len(values) > 5 else ""
            user = params[6:]
        elif proc in ("sp_cursorfetch", "sp_cursorclose", "sp_cursoroption") and values:
            statement = self.cursors.get(values[0], {}).get("statement", "")
        elif proc not in PROC_IDS.values():
            statement = proc
            user = params
        declared = {}
        for part in split_declarations(declarations or ""):
            bits = part.strip().split(None, 1)
            if len(bits) == 2:
                declared[bits[0]] = bits[1].strip()
        shown = []
        for i, p in enumerate(user):
            name = p["name"] or "@P%d" % (i + 1)
            shown.append({"name": name, "type": p["type"], "declared": declared.get(name, ""),
                          "value": p["value"]})
        self.record(event="rpc", proc=proc, statement=statement, declarations=declarations, values=shown,
                    params=params)

        out = b""
        status = 0
        returns = []
        if proc in ("sp_prepare", "sp_prepexec"):
            self.handles += 1
            handle = self.handles
            self.prepared[handle] = statement
            returns.append((0, params[0]["name"] if params else "", handle))
        if proc in ("sp_executesql", "sp_prepexec", "sp_execute") or proc not in PROC_IDS.values():
            try:
                body, failed = self.result(self.entry(statement), in_proc=True)
            except Disconnect as d:
                raise Disconnect(out + d.payload, statement)
            out += body
        elif proc == "sp_cursoropen":
            entry = self.entry(statement)
            failed = False
            error = entry.get("error")
            if entry.get("columns") and (not error or error.get("after_rows", 0) > 0):
                handle = 0x5000 + len(self.cursors) + 1
                rows = list(entry.get("rows", []))
                if error:
                    rows = rows[:error["after_rows"]]
                self.cursors[handle] = {"entry": entry, "rows": rows, "error": error, "statement": statement}
                meta, _, _ = self.colmetadata(entry["columns"], True)
                out += meta
                returns += [(0, params[0]["name"], handle), (2, params[2]["name"], 0x10 if len(params) > 2 else 0),
                            (3, params[3]["name"] if len(params) > 3 else "", 1),
                            (4, params[4]["name"] if len(params) > 4 else "", len(self.cursors[handle]["rows"]))]
                out += self.done(DONEINPROC, DONE_COUNT | DONE_MORE, 0)
            else:
                body, failed = self.result(entry, in_proc=True)
                out += body
                returns += [(0, params[0]["name"] if params else "", 0)]
        elif proc == "sp_cursorfetch":
            cursor = self.cursors.get(values[0] if values else 0)
            failed = False
            if cursor:
                count = values[3] if len(values) > 3 and values[3] else 1
                rows, cursor["rows"] = cursor["rows"][:count], cursor["rows"][count:]
                meta, encoders, infos = self.colmetadata(cursor["entry"]["columns"], True)
                out += meta + self.rows(encoders, infos, rows, True)
                if len(rows) < count and cursor["error"]:  # the scan reached the row it fails at
                    out += self.error_tokens(cursor["error"])
                    out += self.done(DONEINPROC, DONE_MORE | DONE_ERROR | DONE_COUNT, len(rows))
                    cursor["error"], failed = None, True
                else:
                    out += self.done(DONEINPROC, DONE_MORE | DONE_COUNT, len(rows))
        elif proc == "sp_cursorclose":
            self.cursors.pop(values[0] if values else 0, None)
            failed = False
        elif proc == "sp_unprepare":
            self.prepared.pop(values[0] if values else 0, None)
            failed = False
        else:
            failed = False
        if failed:
            status = 1
        out += bytes([RETURNSTATUS]) + struct.pack("<i", status)
        for ordinal, name, value in returns:
            out += self.return_value(ordinal, name, value)
        out += self.done(DONEPROC, DONE_ERROR if failed else 0)
        return out


def split_declarations(text):
    """"@P1 nvarchar(4000),@P2 decimal(19,4)" into its declarations (commas inside parentheses kept)."""
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current)
    return parts


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


class Server6(Server):
    address_family = socket.AF_INET6


def browser(sock, tcp_port, record):
    """SQL Server Browser on UDP 1434: every instance asked for is on the peer's TCP port."""
    while True:
        data, address = sock.recvfrom(4096)
        request = data[1:].split(b"\x00")[0].decode("latin-1") if data else ""
        record.write(connection=0, event="browser", request=request, kind=data[0] if data else None)
        if data[:1] in (b"\x03", b"\x04"):
            instance = request or "MSSQLSERVER"
            text = "ServerName;PEER;InstanceName;%s;IsClustered;No;Version;10.50.1600.1;tcp;%d;;" % (
                instance, tcp_port)
            payload = text.encode("latin-1")
            sock.sendto(b"\x05" + struct.pack("<H", len(payload)) + payload, address)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--script", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--browser", action="store_true", help="also answer the SQL Server Browser on UDP 1434")
    args = parser.parse_args()

    with open(args.script, encoding="utf-8") as f:
        script = json.load(f)
    try:
        server = Server((args.host, args.port), Connection)
    except OSError as e:
        print("CANNOT LISTEN %s" % e, flush=True)
        return 2
    state = argparse.Namespace(script=script, record=Record(args.record), lock=threading.Lock(), connections=0)
    server.state = state
    port = server.server_address[1]
    servers = [server]
    if args.host == "127.0.0.1":
        # "localhost" may be looked up as ::1 first: listen there too, on the same port, where the machine can.
        try:
            server6 = Server6(("::1", port), Connection)
            server6.state = state
            servers.append(server6)
        except OSError:
            pass
    if args.browser:
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            sock.bind((args.host, 1434))
        except OSError as e:
            print("CANNOT LISTEN %s" % e, flush=True)
            return 2
        threading.Thread(target=browser, args=(sock, port, state.record), daemon=True).start()
        if len(servers) > 1:
            sock6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
            try:
                sock6.bind(("::1", 1434))
                threading.Thread(target=browser, args=(sock6, port, state.record), daemon=True).start()
            except OSError:
                sock6.close()
    for each in servers:
        threading.Thread(target=each.serve_forever, daemon=True).start()
    print("LISTENING %d" % port, flush=True)
    # Ends with the test that started it: its standard input closes when that process goes.
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except (OSError, ValueError):
        pass
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
