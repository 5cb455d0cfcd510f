"""Checks of control values, made when a control is set.

A value that would only fail later, while answering some request, is refused
here with a ControlError that names the field, so a test learns at once what
it got wrong instead of finding a path that answers nothing.
"""
import binascii
import base64
import math

from . import bsonwriter


class ControlError(Exception):
    pass


REPLY_ANSWERS = ("silence", "http_status", "code", "body_b64", "json")
REPLY_FIELDS = set(REPLY_ANSWERS) | {"body", "delay"}
KEY_MODES = ("fallback", "one-time")


def is_int(value) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)


def count(value, default=None):
    """A repeat count: absent gives default, else a whole number above 0."""
    if value is None:
        return default
    if not is_int(value) or value < 1:
        raise ControlError("count is a whole number above 0")
    return value


def script_reply(reply) -> dict:
    """A scripted reply: one answer kind at most, a delay, or both."""
    if not isinstance(reply, dict):
        raise ControlError("reply is an object")
    unknown = sorted(set(reply) - REPLY_FIELDS)
    if unknown:
        raise ControlError(f"reply has unknown field(s) {', '.join(unknown)}")
    answers = [name for name in REPLY_ANSWERS if name in reply]
    if len(answers) > 1:
        raise ControlError(f"reply names more than one answer: {', '.join(answers)}")
    if not answers and "delay" not in reply:
        raise ControlError("reply names no answer and no delay")
    if "delay" in reply:
        delay = reply["delay"]
        if not (is_int(delay) or isinstance(delay, float)) or not math.isfinite(delay) or delay < 0:
            raise ControlError("delay is a number of seconds, 0 or more")
    if "silence" in reply and not isinstance(reply["silence"], bool):
        raise ControlError("silence is true or false")
    if "http_status" in reply:
        status = reply["http_status"]
        if not is_int(status) or not 100 <= status <= 599:
            raise ControlError("http_status is a whole number from 100 to 599")
        if not isinstance(reply.get("body", ""), str):
            raise ControlError("body is text")
    elif "body" in reply:
        raise ControlError("body goes with http_status only")
    if "code" in reply and not is_int(reply["code"]):
        raise ControlError("code is a whole number")
    if "body_b64" in reply:
        try:
            base64.b64decode(reply["body_b64"], validate=True)
        except (binascii.Error, TypeError, ValueError):
            raise ControlError("body_b64 is not Base64 text") from None
    return reply


def error_code(value, enum) -> int:
    """A send-confirmation error code given by name or number, as its number."""
    if isinstance(value, str):
        if value in enum.keys():
            return enum.Value(value)
        raise ControlError(f"unknown error code {value!r}; one of {', '.join(enum.keys())}")
    if is_int(value) and value in enum.values():
        return value
    raise ControlError(f"unknown error code {value!r}; one of {', '.join(enum.keys())}")


def _bson_document(value) -> None:
    if not isinstance(value, dict):
        raise ControlError("network_info is an object")
    try:
        bsonwriter.encode(value)
    except ValueError as e:
        raise ControlError(f"network_info has no BSON form: {e}") from None


def _check(condition: bool, message: str):
    def check(value):
        if not condition(value):
            raise ControlError(message)
    return check


SETTING_CHECKS = {
    "network_id": _check(lambda v: isinstance(v, str) and v != "", "network_id is non-empty text"),
    "network_config": _check(lambda v: isinstance(v, dict), "network_config is an object"),
    "network_info": _bson_document,
    "quick_responses": _check(lambda v: isinstance(v, list) and all(isinstance(t, str) for t in v),
                              "quick_responses is a list of texts"),
    "login_receipt": _check(lambda v: isinstance(v, dict), "login_receipt is an object"),
    "kdf_id": _check(lambda v: is_int(v) and 1 <= v <= 5, "kdf_id is a whole number from 1 to 5"),
    "ato_enabled": _check(lambda v: isinstance(v, bool), "ato_enabled is true or false"),
    "get_user_info_version": _check(is_int, "get_user_info_version is a whole number"),
    "key_mode": _check(lambda v: v in KEY_MODES, "key_mode is " + " or ".join(KEY_MODES)),
}


def settings(values) -> dict:
    """Server settings to change; all are checked before any is applied."""
    if not isinstance(values, dict):
        raise ControlError("settings is an object")
    for name, value in values.items():
        check = SETTING_CHECKS.get(name)
        if check is None:
            raise ControlError(f"unknown setting {name!r}")
        check(value)
    return values
