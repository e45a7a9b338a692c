#!/usr/bin/python3
"""Walks Balvik's wizard through AT-SPI: atspi_walk.py path/to/Balvik"""
import sys

from atspi_controls import expect_page, press, start_balvik

balvik = start_balvik(sys.argv[1])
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
balvik.terminate()
balvik.wait()
