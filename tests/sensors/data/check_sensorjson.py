"""Checks a sensor configuration file exported from the test fixture of
tst_sensorjson: value types, key order, layout, and what is left out.
Prints "ok" or the first problem."""
import json
import sys

NUMBERS = ("bottom", "top", "wl_window", "alertthreshold", "error_value")
WHOLES = ("avarageperiod", "preciseaverage", "adjustableBounds", "finderAlgId", "intChannel")
TEXTS = ("name", "units", "serialnum")
SENSOR_KEYS = set(NUMBERS + WHOLES + TEXTS + ("coefficientsArray", "dependsArray"))


def sorted_pairs(pairs):
    keys = [k for k, _ in pairs]
    if keys != sorted(keys):
        raise ValueError("keys not sorted: %s" % keys)
    return dict(pairs)


def check(path):
    text = open(path, encoding="utf-8").read()
    doc = json.loads(text, object_pairs_hook=sorted_pairs)
    lines = text.splitlines()
    if not lines[1].startswith('    "') or lines[1].startswith('     '):
        return "second line not indented by four: %r" % lines[1]
    for line in lines:
        if (len(line) - len(line.lstrip(" "))) % 4:
            return "indent not a multiple of four: %r" % line
    if doc["generalSettings"] != {"Varnex_Version": "2.13.3"}:
        return "generalSettings %r" % doc["generalSettings"]
    formulas = {f["name"]: f for f in doc["formulsArray"]}
    if set(formulas) != {"strain", "plain"}:
        return "formulas %s" % sorted(formulas)
    sensors = {}
    for formula in formulas.values():
        for key in ("name", "comments", "original"):
            if not isinstance(formula[key], str):
                return "formula %s not text" % key
        for sensor in formula["sensorsArray"]:
            sensors[sensor["name"]] = sensor
    if set(sensors) != {"S1", "S2", "S3"}:
        return "sensors %s" % sorted(sensors)
    for name, sensor in sensors.items():
        keys = SENSOR_KEYS | ({"swChannel"} if name == "S2" else set())
        if set(sensor) != keys:
            return "%s keys %s" % (name, sorted(set(sensor) ^ keys))
        for key in NUMBERS:
            if type(sensor[key]) not in (int, float):
                return "%s.%s not a number" % (name, key)
        for key in WHOLES + (("swChannel",) if name == "S2" else ()):
            if type(sensor[key]) is not int:
                return "%s.%s not whole" % (name, key)
        for key in TEXTS:
            if type(sensor[key]) is not str:
                return "%s.%s not text" % (name, key)
    if (sensors["S2"]["intChannel"], sensors["S2"]["swChannel"]) != (1, 3):
        return "S2 placement"
    if sensors["S3"]["units"] != "" or sensors["S3"]["alertthreshold"] != 0:
        return "S3 NULLs %r %r" % (sensors["S3"]["units"], sensors["S3"]["alertthreshold"])
    values = sorted((c["name"], c["value"]) for c in sensors["S1"]["coefficientsArray"])
    if values != [("k", 1.5), ("offset", 0.25)]:
        return "S1 coefficients %r" % values
    if sensors["S1"]["dependsArray"] != [
            {"sensorName": "S3", "type": "Physical value", "varName": "T"}]:
        return "S1 dependencies %r" % sensors["S1"]["dependsArray"]
    if sensors["S3"]["dependsArray"] != []:
        return "S3 dependencies %r" % sensors["S3"]["dependsArray"]
    return "ok"


if __name__ == "__main__":
    try:
        print(check(sys.argv[1]))
    except (ValueError, KeyError, IndexError) as error:
        print("%s: %s" % (type(error).__name__, error))
