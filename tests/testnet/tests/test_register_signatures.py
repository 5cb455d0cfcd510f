"""The register handlers store a device only when its keys are signed: the
node key by the account's root key, the fallback key by the node key."""
import base64
import unittest

from tnclient import Device, User, b64, ec_public, fixture_net


def flipped(text: str, index: int = -5) -> str:
    raw = bytearray(base64.b64decode(text))
    raw[index] ^= 0x01
    return b64(bytes(raw))


class RegisterSignatureTest(unittest.TestCase):
    def setUp(self):
        self.net = fixture_net()

    def register(self, device: Device, change=None):
        device.user.check()
        body = device.registration()
        if change:
            change(body)
        _, code, _ = self.net.out_of_session(self.path, body)
        return code

    def stored(self, device: Device):
        state = self.net.control("state")
        return device.user.uname in state["users"], device.appid in state["devices"]

    def test_new_account_with_a_bad_signature_is_refused(self):
        stranger = b64(ec_public(User(self.net).root))
        cases = {
            "blobf flipped": lambda body: body.update(blobf=flipped(body["blobf"])),
            "blobs of another root key": lambda body: body.update(blobs=stranger),
            "eccsig flipped": lambda body: body["ecckey"].update(eccsig=flipped(body["ecckey"]["eccsig"])),
            "blobf missing": lambda body: body.pop("blobf"),
        }
        for self.path in ("/api/v1/register", "/registerUser.php"):
            for name, change in cases.items():
                with self.subTest(path=self.path, case=name):
                    device = Device(User(self.net))
                    code = self.register(device, change)
                    self.assertEqual(code, 9)
                    self.assertEqual(self.stored(device), (False, False))

    def test_second_device_must_be_signed_by_the_accounts_root_key(self):
        self.path = "/registerUser.php"
        user = User(self.net)
        user.new_device()
        # Same name and password (so the mask hash matches) but a root key of
        # its own: the account's stored root key decides.
        other = Device(User(self.net, name=user.name, password=user.password))
        self.assertEqual(self.register(other), 9)
        self.assertEqual(self.stored(other), (True, False))
        second = Device(user)
        self.assertEqual(self.register(second), 0)
        self.assertEqual(self.stored(second), (True, True))


if __name__ == "__main__":
    unittest.main()
