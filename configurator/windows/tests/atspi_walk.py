#!/usr/bin/python3
"""Walks Balvik's wizard through AT-SPI, by the accessible names of its controls only."""
import sys
import time

import pyatspi


def wait_for(what, find, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.1)
    sys.exit("not found: " + what)


def nodes(node):
    yield node
    for child in node:
        if child is not None:
            yield from nodes(child)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def app():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == "Balvik":
            return a
    return None


def control(role, name):
    """The showing control of that role and accessible name."""
    def find():
        a = app()
        if a is None:
            return None
        for n in nodes(a):
            if n.getRoleName() == role and n.name.strip() == name.strip() and showing(n):
                return n
        return None
    return wait_for(role + " " + repr(name), find)


def press(role, name):
    node = control(role, name)
    action = node.queryAction()
    action.doAction(0)


def expect_page(role, name):
    control(role, name)
    print("ok:", name)


press("radio button", "Ничего не считывать из TARV-5.")
press("push button", "Далее")
press("push button", "Нет")  # "Очистить буферные конфигурационные данные?", Qt's button in Russian
expect_page("radio button", "GPRS клиент Qor Брокера.")
press("radio button", "Только режим CSD (передача данных по голосовому каналу GSM).")
press("push button", "Далее")
expect_page("text", "Заводской номер: ")
press("push button", "Далее")
expect_page("page tab", "МОДЕМ")
press("push button", "Назад")
expect_page("text", "Заводской номер: ")
press("push button", "Далее")
expect_page("page tab", "МОДЕМ")
press("push button", "Далее")
expect_page("check box", "Активность канала 1:")
press("push button", "Далее")
expect_page("push button", "Записать в TARV5")  # the save page
press("push button", "Далее")  # the journal page, the port closed: no question
press("push button", "В начало")
expect_page("radio button", "Ничего не считывать из TARV-5.")
print("walk done")
