"""The file proxy stub against the shared fixture server."""
import json
import unittest

from tnclient import User, b64, fixture_net, seal


class FileProxyTest(unittest.TestCase):
    def setUp(self):
        self.net = fixture_net()
        self.device = User(self.net).new_device()
        self.device.login()

    def descriptor(self, **fields):
        header = {"uname": self.device.user.uname, "appid": self.device.appid}
        header.update(fields)
        return b64(seal(self.device.session_key, json.dumps(header).encode()))

    def last(self):
        status, body = self.net.raw("GET", "/testnet/filetransfer/last")
        self.assertEqual(status, 200)
        return json.loads(body)["last"]

    def test_upload_then_download_round_trip(self):
        status, body = self.net.post_form("/fileproxy/upload", {
            "appId": self.device.appid, "encrypted": self.descriptor(vGroupId="c1"), "blob": b"\x00bytes\xff"})
        self.assertEqual(status, 200)
        file_id = json.loads(body)["fileId"]
        last = self.last()
        self.assertEqual([p["name"] for p in last["parts"]], ["appId", "encrypted", "blob"])
        self.assertEqual(last["descriptor"]["vGroupId"], "c1")
        request = {"appId": self.device.appid, "encrypted": self.descriptor(fileId=file_id)}
        status, data = self.net.raw("POST", "/fileproxy/download", json.dumps(request).encode(),
                                    {"Content-Type": "application/json"})
        self.assertEqual((status, data), (200, b"\x00bytes\xff"))
        self.assertEqual(self.last()["descriptor"]["fileId"], file_id)

    def test_descriptor_under_another_key_is_refused(self):
        other = User(self.net).new_device()
        other.login()
        sealed = b64(seal(other.session_key, b'{"vGroupId":"c"}'))
        status, body = self.net.post_form("/fileproxy/upload",
                                          {"appId": self.device.appid, "encrypted": sealed, "blob": b"x"})
        self.assertEqual((status, body), (200, b"9"))
        self.assertIsNone(self.last()["descriptor"])

    def test_broken_forms_are_refused(self):
        for content_type, body in [("text/plain", b"appId=1"),
                                   ('multipart/form-data; boundary="b"', b"--b\r\nno end")]:
            status, _ = self.net.raw("POST", "/fileproxy/upload", body, {"Content-Type": content_type})
            self.assertEqual(status, 400, content_type)
        status, _ = self.net.raw("POST", "/fileproxy/download", b"[1]", {"Content-Type": "application/json"})
        self.assertEqual(status, 400)


if __name__ == "__main__":
    unittest.main()
