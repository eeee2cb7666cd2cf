# 100,000 calls of a shared method and a property, the twin of a call into a plug-in.
class Display:
    def __init__(self, width):
        self._width = width

    @property
    def pixels_wide(self):
        return self._width

    @staticmethod
    def main_display():
        return Display(1440)


def main():
    n = 0
    for i in range(1, 100001):
        n = n + Display.main_display().pixels_wide
    print(n)


main()
