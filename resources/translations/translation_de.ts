<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CommunityPanel</name>
    <message>
        <source>Community</source>
        <translation>Community</translation>
    </message>
    <message>
        <source>Benutzername</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Passwort</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Anmelden</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Bitte warten ...</source>
        <translation>Bitte warten ...</translation>
    </message>
    <message>
        <source>Angemeldet als %1</source>
        <translation>Angemeldet als %1</translation>
    </message>
    <message numerus="yes">
        <source>%n Tour(en) hochladen</source>
        <translation>
            <numerusform>%n Tour hochladen</numerusform>
            <numerusform>%n Touren hochladen</numerusform>
        </translation>
    </message>
    <message>
        <source>Abgleichen</source>
        <translation>Abgleichen</translation>
    </message>
    <message>
        <source>Abmelden</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Live-Tracking</source>
        <translation>Live-Tracking</translation>
    </message>
    <message>
        <source>%1 lädt Sie in die Gruppe „%2“ ein</source>
        <translation>%1 lädt Sie in die Gruppe „%2“ ein</translation>
    </message>
    <message>
        <source>Annehmen</source>
        <translation>Annehmen</translation>
    </message>
    <message>
        <source>Ablehnen</source>
        <translation>Ablehnen</translation>
    </message>
    <message>
        <source>Name der Gruppe</source>
        <translation>Name der Gruppe</translation>
    </message>
    <message>
        <source>Gruppe anlegen</source>
        <translation>Gruppe anlegen</translation>
    </message>
    <message>
        <source>Gruppe: %1</source>
        <translation>Gruppe: %1</translation>
    </message>
    <message>
        <source>%1 (eingeladen)</source>
        <translation>%1 (eingeladen)</translation>
    </message>
    <message>
        <source>Mitglied einladen</source>
        <translation>Mitglied einladen</translation>
    </message>
    <message>
        <source>Einladen</source>
        <translation>Einladen</translation>
    </message>
    <message>
        <source>Sitzung beenden</source>
        <translation>Sitzung beenden</translation>
    </message>
</context>
<context>
    <name>DatasetErrorPage</name>
    <message>
        <source>Die Karte konnte nicht geöffnet werden</source>
        <translation>Die Karte konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Die Daten der Karte sind unvollständig oder beschädigt. Bitte starten Sie die Karte erneut aus dem Webbrowser.</source>
        <translation>Die Daten der Karte sind unvollständig oder beschädigt. Bitte starten Sie die Karte erneut aus dem Webbrowser.</translation>
    </message>
</context>
<context>
    <name>DefaultUI</name>
    <message>
        <source>Suche</source>
        <translation>Suche</translation>
    </message>
    <message>
        <source>Regionen</source>
        <translation>Regionen</translation>
    </message>
    <message>
        <source>Ebenen</source>
        <translation>Ebenen</translation>
    </message>
    <message>
        <source>Touren</source>
        <translation>Touren</translation>
    </message>
    <message>
        <source>Community</source>
        <translation>Community</translation>
    </message>
    <message>
        <source>Einstellungen</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Bildschirmfoto</source>
        <translation>Bildschirmfoto</translation>
    </message>
    <message>
        <source>Sichtlinie</source>
        <translation>Sichtlinie</translation>
    </message>
    <message>
        <source>Kamerafahrt</source>
        <translation>Kamerafahrt</translation>
    </message>
    <message>
        <source>Routen</source>
        <translation>Routen</translation>
    </message>
    <message>
        <source>Partner</source>
        <translation>Partner</translation>
    </message>
</context>
<context>
    <name>ErrorPage</name>
    <message>
        <source>Ein Fehler ist aufgetreten</source>
        <translation>Ein Fehler ist aufgetreten</translation>
    </message>
</context>
<context>
    <name>FollowPanel</name>
    <message>
        <source>Kamerafahrt</source>
        <translation>Kamerafahrt</translation>
    </message>
    <message>
        <source>Noch keine Touren: laden Sie eine unter „Touren“.</source>
        <translation>Noch keine Touren: laden Sie eine unter „Touren“.</translation>
    </message>
    <message>
        <source>Anhalten</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Abfahren</source>
        <translation>Abfahren</translation>
    </message>
</context>
<context>
    <name>GlobalSettings</name>
    <message>
        <source>Einstellungen</source>
        <translation>Einstellungen</translation>
    </message>
</context>
<context>
    <name>HeightProfileView</name>
    <message>
        <source>%1 m</source>
        <translation>%1 m</translation>
    </message>
</context>
<context>
    <name>KorvaneViewer</name>
    <message>
        <source>Bereite das Anzeigen der 3D-Karte vor...</source>
        <translation>Bereite das Anzeigen der 3D-Karte vor...</translation>
    </message>
    <message>
        <source>Fast fertig</source>
        <translation>Fast fertig</translation>
    </message>
</context>
<context>
    <name>LayerPanel</name>
    <message>
        <source>Ebenen</source>
        <translation>Ebenen</translation>
    </message>
    <message>
        <source>Kategorien</source>
        <translation>Kategorien</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Prüfe Anwendungsversion...</source>
        <translation>Prüfe Anwendungsversion...</translation>
    </message>
    <message>
        <source>Fehler beim Herunterladen des Updates</source>
        <translation>Fehler beim Herunterladen des Updates</translation>
    </message>
    <message>
        <source>Installiere das Update...</source>
        <translation>Installiere das Update...</translation>
    </message>
    <message>
        <source>Die Konfigurationsdatei %1 kann nicht gelesen werden.</source>
        <translation>Die Konfigurationsdatei %1 kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Die Konfigurationsdatei %1 gibt es nicht.</source>
        <translation>Die Konfigurationsdatei %1 gibt es nicht.</translation>
    </message>
</context>
<context>
    <name>ManualUpdatePage</name>
    <message>
        <source>Eine neuere Version wird benötigt. Bitte laden Sie das Update herunter und installieren Sie es.</source>
        <translation>Eine neuere Version wird benötigt. Bitte laden Sie das Update herunter und installieren Sie es.</translation>
    </message>
    <message>
        <source>Update herunterladen</source>
        <translation>Update herunterladen</translation>
    </message>
</context>
<context>
    <name>NetworkBadge</name>
    <message>
        <source>offline</source>
        <translation>offline</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>verbindet</translation>
    </message>
    <message>
        <source>online</source>
        <translation>online</translation>
    </message>
    <message>
        <source>error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>inactive</source>
        <translation>inaktiv</translation>
    </message>
</context>
<context>
    <name>NetworkSetupPage</name>
    <message>
        <source>Der Update-Server ist nicht erreichbar. Bitte prüfen Sie Ihre Internetverbindung und Ihre Proxy-Einstellungen.</source>
        <translation>Der Update-Server ist nicht erreichbar. Bitte prüfen Sie Ihre Internetverbindung und Ihre Proxy-Einstellungen.</translation>
    </message>
    <message>
        <source>Erneut versuchen</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>Ohne Proxy verbinden</source>
        <translation>Ohne Proxy verbinden</translation>
    </message>
    <message>
        <source>Proxy-Server</source>
        <translation>Proxy-Server</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Über Proxy verbinden</source>
        <translation>Über Proxy verbinden</translation>
    </message>
</context>
<context>
    <name>OverviewPage</name>
    <message>
        <source>Es wurde keine Karte zum Starten angegeben. Karten werden aus dem Webbrowser gestartet: Öffnen Sie dort die gewünschte Region und wählen Sie die 3D-Ansicht.</source>
        <translation>Es wurde keine Karte zum Starten angegeben. Karten werden aus dem Webbrowser gestartet: Öffnen Sie dort die gewünschte Region und wählen Sie die 3D-Ansicht.</translation>
    </message>
    <message>
        <source>Eine Karte auf diesem Rechner öffnen Sie mit ihrer Konfigurationsdatei (.ini).</source>
        <translation>Eine Karte auf diesem Rechner öffnen Sie mit ihrer Konfigurationsdatei (.ini).</translation>
    </message>
    <message>
        <source>Karte öffnen...</source>
        <translation>Karte öffnen...</translation>
    </message>
    <message>
        <source>Karte öffnen</source>
        <translation>Karte öffnen</translation>
    </message>
    <message>
        <source>Kartenkonfiguration (*.ini *.cfg)</source>
        <translation>Kartenkonfiguration (*.ini *.cfg)</translation>
    </message>
    <message>
        <source>Alle Dateien (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>PartnerAccountPage</name>
    <message>
        <source>Angemeldet als %1</source>
        <translation>Angemeldet als %1</translation>
    </message>
    <message>
        <source>Abmelden</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Benutzername</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Passwort</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Anmelden</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Anmeldung läuft ...</source>
        <translation>Anmeldung läuft ...</translation>
    </message>
    <message>
        <source>Benutzername oder Passwort wurden nicht angenommen.</source>
        <translation>Benutzername oder Passwort wurden nicht angenommen.</translation>
    </message>
    <message>
        <source>Die Antwort der Anmeldung konnte nicht gelesen werden.</source>
        <translation>Die Antwort der Anmeldung konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Die Anmeldung ist nicht erreichbar. Sie wird in einer Minute wiederholt.</source>
        <translation>Die Anmeldung ist nicht erreichbar. Sie wird in einer Minute wiederholt.</translation>
    </message>
    <message>
        <source>Das Programm läuft offline: keine Anmeldung.</source>
        <translation>Das Programm läuft offline: keine Anmeldung.</translation>
    </message>
    <message>
        <source>Die Anmeldung ist nicht möglich.</source>
        <translation>Die Anmeldung ist nicht möglich.</translation>
    </message>
</context>
<context>
    <name>PartnerDiaryPage</name>
    <message>
        <source>%1 km</source>
        <translation>%1 km</translation>
    </message>
    <message>
        <source>%1 m</source>
        <translation>%1 m</translation>
    </message>
    <message>
        <source>Blaue Piste</source>
        <translation>Blaue Piste</translation>
    </message>
    <message>
        <source>Rote Piste</source>
        <translation>Rote Piste</translation>
    </message>
    <message>
        <source>Schwarze Piste</source>
        <translation>Schwarze Piste</translation>
    </message>
    <message>
        <source>Skiroute</source>
        <translation>Skiroute</translation>
    </message>
    <message>
        <source>Pendelbahn</source>
        <translation>Pendelbahn</translation>
    </message>
    <message>
        <source>Sessellift</source>
        <translation>Sessellift</translation>
    </message>
    <message>
        <source>Standseilbahn</source>
        <translation>Standseilbahn</translation>
    </message>
    <message>
        <source>Schlepplift</source>
        <translation>Schlepplift</translation>
    </message>
    <message>
        <source>Gondel</source>
        <translation>Gondel</translation>
    </message>
    <message>
        <source>Gruppenumlaufbahn</source>
        <translation>Gruppenumlaufbahn</translation>
    </message>
    <message>
        <source>Melden Sie sich unter „Konto“ an, um Ihr Tagebuch zu sehen.</source>
        <translation>Melden Sie sich unter „Konto“ an, um Ihr Tagebuch zu sehen.</translation>
    </message>
    <message>
        <source>Das Tagebuch hat noch keine Skitage.</source>
        <translation>Das Tagebuch hat noch keine Skitage.</translation>
    </message>
    <message>
        <source>Alle Tage</source>
        <translation>Alle Tage</translation>
    </message>
    <message>
        <source>Durchschnitt</source>
        <translation>Durchschnitt</translation>
    </message>
    <message>
        <source>%1 km/h</source>
        <translation>%1 km/h</translation>
    </message>
    <message>
        <source>Höchstgeschwindigkeit</source>
        <translation>Höchstgeschwindigkeit</translation>
    </message>
    <message>
        <source>Höhenmeter auf / ab</source>
        <translation>Höhenmeter auf / ab</translation>
    </message>
    <message>
        <source>%1 m / %2 m</source>
        <translation>%1 m / %2 m</translation>
    </message>
    <message>
        <source>Pistenkilometer</source>
        <translation>Pistenkilometer</translation>
    </message>
    <message>
        <source>Strecke auf / ab</source>
        <translation>Strecke auf / ab</translation>
    </message>
    <message>
        <source>Zeit auf der Piste</source>
        <translation>Zeit auf der Piste</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>Lifte und Pisten</source>
        <translation>Lifte und Pisten</translation>
    </message>
    <message>
        <source>%1 – %2  %3</source>
        <translation>%1 – %2  %3</translation>
    </message>
</context>
<context>
    <name>PartnerFavoritesPage</name>
    <message>
        <source>Anfänger</source>
        <translation>Anfänger</translation>
    </message>
    <message>
        <source>Fortgeschritten</source>
        <translation>Fortgeschritten</translation>
    </message>
    <message>
        <source>Experte</source>
        <translation>Experte</translation>
    </message>
    <message>
        <source>Route</source>
        <translation>Route</translation>
    </message>
    <message>
        <source>Themenroute</source>
        <translation>Themenroute</translation>
    </message>
    <message>
        <source>Ort</source>
        <translation>Ort</translation>
    </message>
    <message>
        <source>wird entfernt</source>
        <translation>wird entfernt</translation>
    </message>
    <message>
        <source>neu</source>
        <translation>neu</translation>
    </message>
    <message>
        <source>neu, wird verworfen</source>
        <translation>neu, wird verworfen</translation>
    </message>
    <message>
        <source>Melden Sie sich unter „Konto“ an, um Ihre Favoriten zu sehen.</source>
        <translation>Melden Sie sich unter „Konto“ an, um Ihre Favoriten zu sehen.</translation>
    </message>
    <message>
        <source>Auf der Karte gewählt: %1</source>
        <translation>Auf der Karte gewählt: %1</translation>
    </message>
    <message>
        <source>Klicken Sie auf der Karte einen Ort an, um ihn hinzuzufügen.</source>
        <translation>Klicken Sie auf der Karte einen Ort an, um ihn hinzuzufügen.</translation>
    </message>
    <message>
        <source>Der Dienst hat die Änderungen nicht übernommen; sie bleiben zum erneuten Übernehmen erhalten.</source>
        <translation>Der Dienst hat die Änderungen nicht übernommen; sie bleiben zum erneuten Übernehmen erhalten.</translation>
    </message>
    <message>
        <source>Der Dienst hat die Änderungen übernommen.</source>
        <translation>Der Dienst hat die Änderungen übernommen.</translation>
    </message>
    <message>
        <source>Bearbeiten</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Behalten</source>
        <translation>Behalten</translation>
    </message>
    <message>
        <source>Entfernen</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Keine Favoriten</source>
        <translation>Keine Favoriten</translation>
    </message>
    <message>
        <source>Gewählten Ort hinzufügen oder entfernen</source>
        <translation>Gewählten Ort hinzufügen oder entfernen</translation>
    </message>
    <message>
        <source>Start der Route</source>
        <translation>Start der Route</translation>
    </message>
    <message>
        <source>Ziel der Route</source>
        <translation>Ziel der Route</translation>
    </message>
    <message>
        <source>Route von %1</source>
        <translation>Route von %1</translation>
    </message>
    <message>
        <source>Übernehmen</source>
        <translation>Übernehmen</translation>
    </message>
    <message>
        <source>Wird gespeichert ...</source>
        <translation>Wird gespeichert ...</translation>
    </message>
    <message>
        <source>Verwerfen</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Der Dienst antwortet nicht; die Änderungen werden später erneut gesendet.</source>
        <translation>Der Dienst antwortet nicht; die Änderungen werden später erneut gesendet.</translation>
    </message>
</context>
<context>
    <name>PartnerPlannerPage</name>
    <message>
        <source>Alle Pisten</source>
        <translation>Alle Pisten</translation>
    </message>
    <message>
        <source>Leichte Pisten</source>
        <translation>Leichte Pisten</translation>
    </message>
    <message>
        <source>Bis mittelschwere Pisten</source>
        <translation>Bis mittelschwere Pisten</translation>
    </message>
    <message>
        <source>Auch schwere Pisten</source>
        <translation>Auch schwere Pisten</translation>
    </message>
    <message>
        <source>Routenplaner</source>
        <translation>Routenplaner</translation>
    </message>
    <message>
        <source>Der Routenplaner wartet auf die Orte der Karte.</source>
        <translation>Der Routenplaner wartet auf die Orte der Karte.</translation>
    </message>
    <message>
        <source>Zwischen diesen Punkten kennt der Dienst keine Route.</source>
        <translation>Zwischen diesen Punkten kennt der Dienst keine Route.</translation>
    </message>
    <message>
        <source>Die Route ist auf der Karte hervorgehoben.</source>
        <translation>Die Route ist auf der Karte hervorgehoben.</translation>
    </message>
    <message>
        <source>Die Route wird berechnet …</source>
        <translation>Die Route wird berechnet …</translation>
    </message>
    <message>
        <source>Klicken Sie auf der Karte die Ringe der Punkte an, über die Ihre Route führen soll.</source>
        <translation>Klicken Sie auf der Karte die Ringe der Punkte an, über die Ihre Route führen soll.</translation>
    </message>
    <message>
        <source>Wählen Sie einen weiteren Punkt.</source>
        <translation>Wählen Sie einen weiteren Punkt.</translation>
    </message>
    <message>
        <source>Wählen Sie weitere Punkte oder berechnen Sie die Route.</source>
        <translation>Wählen Sie weitere Punkte oder berechnen Sie die Route.</translation>
    </message>
    <message>
        <source>Punkt entfernen</source>
        <translation>Punkt entfernen</translation>
    </message>
    <message>
        <source>Route berechnen</source>
        <translation>Route berechnen</translation>
    </message>
    <message>
        <source>Neue Route</source>
        <translation>Neue Route</translation>
    </message>
    <message>
        <source>%1 h, Lifte: %2, Pisten: %3 (%4 km)</source>
        <translation>%1 h, Lifte: %2, Pisten: %3 (%4 km)</translation>
    </message>
    <message>
        <source>Lift</source>
        <translation>Lift</translation>
    </message>
    <message>
        <source>Piste</source>
        <translation>Piste</translation>
    </message>
    <message>
        <source>%1 Start: %2</source>
        <translation>%1 Start: %2</translation>
    </message>
    <message>
        <source>%1 mit %2 (%3 min) nach %4</source>
        <translation>%1 mit %2 (%3 min) nach %4</translation>
    </message>
    <message>
        <source>%1 über %2 nach %3</source>
        <translation>%1 über %2 nach %3</translation>
    </message>
</context>
<context>
    <name>PartnerRegionsPage</name>
    <message>
        <source>Die Gebiete des Partners sind noch nicht geladen.</source>
        <translation>Die Gebiete des Partners sind noch nicht geladen.</translation>
    </message>
    <message>
        <source>Dieses Gebiet hat keine Orte auf der Karte.</source>
        <translation>Dieses Gebiet hat keine Orte auf der Karte.</translation>
    </message>
    <message numerus="yes">
        <source>%n Ort(e) auf der Karte</source>
        <translation>
            <numerusform>%n Ort auf der Karte</numerusform>
            <numerusform>%n Orte auf der Karte</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PartnerTool</name>
    <message>
        <source>Konto</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Gebiete</source>
        <translation>Gebiete</translation>
    </message>
    <message>
        <source>Themenrouten</source>
        <translation>Themenrouten</translation>
    </message>
    <message>
        <source>Favoriten</source>
        <translation>Favoriten</translation>
    </message>
    <message>
        <source>Tagebuch</source>
        <translation>Tagebuch</translation>
    </message>
    <message>
        <source>Routenplaner</source>
        <translation>Routenplaner</translation>
    </message>
    <message>
        <source>Skitage</source>
        <translation>Skitage</translation>
    </message>
    <message>
        <source>Partner</source>
        <translation>Partner</translation>
    </message>
    <message>
        <source>Der Partnerdienst antwortet nicht oder nur mit einem Fehler. Ein neuer Versuch folgt in einer Minute.</source>
        <translation>Der Partnerdienst antwortet nicht oder nur mit einem Fehler. Ein neuer Versuch folgt in einer Minute.</translation>
    </message>
</context>
<context>
    <name>PartnerTopicRoutesPage</name>
    <message>
        <source>%1 m</source>
        <translation>%1 m</translation>
    </message>
    <message>
        <source>%1 km</source>
        <translation>%1 km</translation>
    </message>
    <message>
        <source>Der Partner hat noch keine Themenrouten geliefert.</source>
        <translation>Der Partner hat noch keine Themenrouten geliefert.</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Alle Themenrouten</source>
        <translation>Alle Themenrouten</translation>
    </message>
    <message>
        <source>Zu den Favoriten</source>
        <translation>Zu den Favoriten</translation>
    </message>
    <message>
        <source>Die Route wird geladen ...</source>
        <translation>Die Route wird geladen ...</translation>
    </message>
    <message>
        <source>Lifte: %1, Pisten: %2 (%3), gesamt %4 min</source>
        <translation>Lifte: %1, Pisten: %2 (%3), gesamt %4 min</translation>
    </message>
    <message>
        <source>Lifte</source>
        <translation>Lifte</translation>
    </message>
    <message>
        <source>Pisten</source>
        <translation>Pisten</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>Lift: </source>
        <translation>Lift: </translation>
    </message>
    <message>
        <source>Piste: </source>
        <translation>Piste: </translation>
    </message>
</context>
<context>
    <name>PickCard</name>
    <message>
        <source>Tour</source>
        <translation>Tour</translation>
    </message>
    <message>
        <source>Ort</source>
        <translation>Ort</translation>
    </message>
    <message>
        <source>Hinfliegen</source>
        <translation>Hinfliegen</translation>
    </message>
</context>
<context>
    <name>PositionReadout</name>
    <message>
        <source>Keine Position</source>
        <translation>Keine Position</translation>
    </message>
    <message>
        <source>Kein Gelände unter dem Mauszeiger</source>
        <translation>Kein Gelände unter dem Mauszeiger</translation>
    </message>
    <message>
        <source>Position kopiert</source>
        <translation>Position kopiert</translation>
    </message>
    <message>
        <source>Position kopieren</source>
        <translation>Position kopieren</translation>
    </message>
    <message>
        <source>Kopiert die Position der Kamera als CAMERA_POS, CAMERA_HEADING und CAMERA_PITCH</source>
        <translation>Kopiert die Position der Kamera als CAMERA_POS, CAMERA_HEADING und CAMERA_PITCH</translation>
    </message>
</context>
<context>
    <name>RegionChangeProgress</name>
    <message>
        <source>Wechsle zur Region %1 …</source>
        <translation>Wechsle zur Region %1 …</translation>
    </message>
    <message>
        <source>Wechsle die Region …</source>
        <translation>Wechsle die Region …</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>RegionPanel</name>
    <message>
        <source>Regionen</source>
        <translation>Regionen</translation>
    </message>
    <message>
        <source>Region wird gewechselt ...</source>
        <translation>Region wird gewechselt ...</translation>
    </message>
    <message>
        <source>Orte</source>
        <translation>Orte</translation>
    </message>
    <message>
        <source>MTB</source>
        <translation>MTB</translation>
    </message>
    <message>
        <source>Berg</source>
        <translation>Berg</translation>
    </message>
    <message>
        <source>Ski</source>
        <translation>Ski</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>RemoteConfigurationFailurePage</name>
    <message>
        <source>Die Karte konnte nicht geladen werden</source>
        <translation>Die Karte konnte nicht geladen werden</translation>
    </message>
    <message>
        <source>Die Konfiguration der Karte konnte nicht vom Server heruntergeladen werden. Bitte prüfen Sie Ihre Internetverbindung und starten Sie die Karte erneut aus dem Webbrowser.</source>
        <translation>Die Konfiguration der Karte konnte nicht vom Server heruntergeladen werden. Bitte prüfen Sie Ihre Internetverbindung und starten Sie die Karte erneut aus dem Webbrowser.</translation>
    </message>
</context>
<context>
    <name>RoutePanel</name>
    <message>
        <source>Routen</source>
        <translation>Routen</translation>
    </message>
    <message>
        <source>Dieser Datensatz hat keine Routen.</source>
        <translation>Dieser Datensatz hat keine Routen.</translation>
    </message>
    <message>
        <source>Von</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>Nach</source>
        <translation>Nach</translation>
    </message>
    <message>
        <source>Schwierigkeit</source>
        <translation>Schwierigkeit</translation>
    </message>
    <message>
        <source>Schnellste</source>
        <translation>Schnellste</translation>
    </message>
    <message>
        <source>Leicht</source>
        <translation>Leicht</translation>
    </message>
    <message>
        <source>Mittel</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>Schwer</source>
        <translation>Schwer</translation>
    </message>
    <message>
        <source>%1, %2 h, %3 m auf, %4 m ab</source>
        <translation>%1, %2 h, %3 m auf, %4 m ab</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>Screenshot</name>
    <message>
        <source>Bildschirmfoto gespeichert: %1</source>
        <translation>Bildschirmfoto gespeichert: %1</translation>
    </message>
    <message>
        <source>Bildschirmfoto konnte nicht gespeichert werden: %1</source>
        <translation>Bildschirmfoto konnte nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>Bildschirmfoto speichern unter</source>
        <translation>Bildschirmfoto speichern unter</translation>
    </message>
    <message>
        <source>Datei (.png oder .jpg)</source>
        <translation>Datei (.png oder .jpg)</translation>
    </message>
    <message>
        <source>Speichern</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Ordner: %1</source>
        <translation>Ordner: %1</translation>
    </message>
</context>
<context>
    <name>SearchPanel</name>
    <message>
        <source>Suche</source>
        <translation>Suche</translation>
    </message>
    <message>
        <source>Gipfel, Hütte, Lift ...</source>
        <translation>Gipfel, Hütte, Lift ...</translation>
    </message>
    <message numerus="yes">
        <source>%n Treffer</source>
        <translation>
            <numerusform>%n Treffer</numerusform>
            <numerusform>%n Treffer</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>SettingsPanel</name>
    <message>
        <source>Einstellungen</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Detailgrad (Pixelfehler: %1)</source>
        <translation>Detailgrad (Pixelfehler: %1)</translation>
    </message>
    <message>
        <source>Blickwinkel: %1°</source>
        <translation>Blickwinkel: %1°</translation>
    </message>
    <message>
        <source>Positionsanzeige</source>
        <translation>Positionsanzeige</translation>
    </message>
    <message>
        <source>Grad</source>
        <translation>Grad</translation>
    </message>
    <message>
        <source>Grad, Minuten</source>
        <translation>Grad, Minuten</translation>
    </message>
    <message>
        <source>Grad, Minuten, Sekunden</source>
        <translation>Grad, Minuten, Sekunden</translation>
    </message>
    <message>
        <source>UTM</source>
        <translation>UTM</translation>
    </message>
    <message>
        <source>Keine Position</source>
        <translation>Keine Position</translation>
    </message>
    <message>
        <source>Position der Kamera</source>
        <translation>Position der Kamera</translation>
    </message>
    <message>
        <source>Position unter dem Mauszeiger</source>
        <translation>Position unter dem Mauszeiger</translation>
    </message>
    <message>
        <source>Sprache</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>HTTP-Proxy verwenden</source>
        <translation>HTTP-Proxy verwenden</translation>
    </message>
    <message>
        <source>Proxy-Server</source>
        <translation>Proxy-Server</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Proxy übernehmen</source>
        <translation>Proxy übernehmen</translation>
    </message>
    <message>
        <source>mehr Details →</source>
        <translation>mehr Details →</translation>
    </message>
    <message>
        <source>Startposition</source>
        <translation>Startposition</translation>
    </message>
    <message>
        <source>Aktuelle Ansicht als Start speichern</source>
        <translation>Aktuelle Ansicht als Start speichern</translation>
    </message>
    <message>
        <source>Ansicht gespeichert: Das Programm startet hier.</source>
        <translation>Ansicht gespeichert: Das Programm startet hier.</translation>
    </message>
    <message>
        <source>Die Ansicht konnte nicht gespeichert werden.</source>
        <translation>Die Ansicht konnte nicht gespeichert werden.</translation>
    </message>
</context>
<context>
    <name>SightPanel</name>
    <message>
        <source>Sichtlinie</source>
        <translation>Sichtlinie</translation>
    </message>
    <message>
        <source>Klicken Sie auf den Standort im Gelände.</source>
        <translation>Klicken Sie auf den Standort im Gelände.</translation>
    </message>
    <message>
        <source>Klicken Sie auf das Ziel im Gelände.</source>
        <translation>Klicken Sie auf das Ziel im Gelände.</translation>
    </message>
    <message>
        <source>Ein weiterer Klick wählt einen neuen Standort.</source>
        <translation>Ein weiterer Klick wählt einen neuen Standort.</translation>
    </message>
    <message>
        <source>Augenhöhe Standort (m)</source>
        <translation>Augenhöhe Standort (m)</translation>
    </message>
    <message>
        <source>Höhe Ziel (m)</source>
        <translation>Höhe Ziel (m)</translation>
    </message>
    <message>
        <source>Das Ziel ist sichtbar (%1 m entfernt).</source>
        <translation>Das Ziel ist sichtbar (%1 m entfernt).</translation>
    </message>
    <message>
        <source>Punkte löschen</source>
        <translation>Punkte löschen</translation>
    </message>
    <message>
        <source>Verdeckt: Das Gelände erreicht die Sichtlinie nach %1 m und steigt bis %2 m über sie.</source>
        <translation>Verdeckt: Das Gelände erreicht die Sichtlinie nach %1 m und steigt bis %2 m über sie.</translation>
    </message>
</context>
<context>
    <name>SkiDaysPage</name>
    <message>
        <source>Skitage</source>
        <translation>Skitage</translation>
    </message>
    <message>
        <source>Dieser Datensatz nennt keinen Dienst für Skitage.</source>
        <translation>Dieser Datensatz nennt keinen Dienst für Skitage.</translation>
    </message>
    <message>
        <source>Ticket</source>
        <translation>Ticket</translation>
    </message>
    <message>
        <source>Skikarte</source>
        <translation>Skikarte</translation>
    </message>
    <message>
        <source>Skipass</source>
        <translation>Skipass</translation>
    </message>
    <message>
        <source>Nummer</source>
        <translation>Nummer</translation>
    </message>
    <message>
        <source>Kassennummer/Seriennummer</source>
        <translation>Kassennummer/Seriennummer</translation>
    </message>
    <message>
        <source>Kartennummer</source>
        <translation>Kartennummer</translation>
    </message>
    <message>
        <source>Saison</source>
        <translation>Saison</translation>
    </message>
    <message>
        <source>Skitage anzeigen</source>
        <translation>Skitage anzeigen</translation>
    </message>
    <message>
        <source>Die Skitage werden abgefragt …</source>
        <translation>Die Skitage werden abgefragt …</translation>
    </message>
    <message>
        <source>Die Skitage konnten nicht abgefragt werden: das Programm läuft offline.</source>
        <translation>Die Skitage konnten nicht abgefragt werden: das Programm läuft offline.</translation>
    </message>
    <message>
        <source>Die Skitage wurden nicht abgefragt: die Adresse des Dienstes ist nicht verschlüsselt (HTTPS), die Ticketnummer bleibt hier.</source>
        <translation>Die Skitage wurden nicht abgefragt: die Adresse des Dienstes ist nicht verschlüsselt (HTTPS), die Ticketnummer bleibt hier.</translation>
    </message>
    <message>
        <source>Die Skitage konnten nicht abgefragt werden: der Dienst war nicht erreichbar oder antwortete mit einem Fehler.</source>
        <translation>Die Skitage konnten nicht abgefragt werden: der Dienst war nicht erreichbar oder antwortete mit einem Fehler.</translation>
    </message>
    <message>
        <source>Die Skitage konnten nicht abgefragt werden: die Antwort des Dienstes war nicht lesbar.</source>
        <translation>Die Skitage konnten nicht abgefragt werden: die Antwort des Dienstes war nicht lesbar.</translation>
    </message>
    <message>
        <source>Für dieses Ticket wurden keine Skitage gefunden.</source>
        <translation>Für dieses Ticket wurden keine Skitage gefunden.</translation>
    </message>
    <message>
        <source>Skitage gefunden: %1</source>
        <translation>Skitage gefunden: %1</translation>
    </message>
    <message>
        <source>%1: ab %2 Uhr, %3 Liftfahrten, %4 m bergauf</source>
        <translation>%1: ab %2 Uhr, %3 Liftfahrten, %4 m bergauf</translation>
    </message>
    <message>
        <source>%1 %2: %3 min, %4 m bis %5 m</source>
        <translation>%1 %2: %3 min, %4 m bis %5 m</translation>
    </message>
    <message>
        <source>Abfahrt</source>
        <translation>Abfahrt</translation>
    </message>
</context>
<context>
    <name>TrackManagerAPI</name>
    <message>
        <source>Undefined</source>
        <translation>Unbestimmt</translation>
    </message>
    <message>
        <source>Bicycle</source>
        <translation>Fahrrad</translation>
    </message>
    <message>
        <source>MTB</source>
        <translation>Mountainbike</translation>
    </message>
    <message>
        <source>RacingCycle</source>
        <translation>Rennrad</translation>
    </message>
    <message>
        <source>ViaFerrata</source>
        <translation>Klettersteig</translation>
    </message>
    <message>
        <source>Hike</source>
        <translation>Wanderung</translation>
    </message>
    <message>
        <source>MountainHike</source>
        <translation>Bergwanderung</translation>
    </message>
    <message>
        <source>AlpineTour</source>
        <translation>Hochtour</translation>
    </message>
    <message>
        <source>SkiTour</source>
        <translation>Skitour</translation>
    </message>
    <message>
        <source>AlpineSkiing</source>
        <translation>Skifahren</translation>
    </message>
    <message>
        <source>Jogging</source>
        <translation>Laufen</translation>
    </message>
    <message>
        <source>Flight</source>
        <translation>Flug</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Sonstiges</translation>
    </message>
    <message>
        <source>UserTracking</source>
        <translation>Eigene Aufzeichnung</translation>
    </message>
    <message>
        <source>GPXImport</source>
        <translation>GPX-Import</translation>
    </message>
    <message>
        <source>IGCImport</source>
        <translation>IGC-Import</translation>
    </message>
    <message>
        <source>Planned</source>
        <translation>Geplant</translation>
    </message>
    <message>
        <source>Shared</source>
        <translation>Geteilt</translation>
    </message>
    <message>
        <source>MLTSession</source>
        <translation>Live-Tracking</translation>
    </message>
    <message>
        <source>GroupOwn</source>
        <translation>Eigene Touren</translation>
    </message>
    <message>
        <source>GroupImported</source>
        <translation>Importierte Touren</translation>
    </message>
    <message>
        <source>GroupShared</source>
        <translation>Geteilte Touren</translation>
    </message>
    <message>
        <source>GroupMLT</source>
        <translation>Live-Tracking</translation>
    </message>
</context>
<context>
    <name>TracksPanel</name>
    <message numerus="yes">
        <source>%n Tour(en) importiert</source>
        <translation>
            <numerusform>%n Tour importiert</numerusform>
            <numerusform>%n Touren importiert</numerusform>
        </translation>
    </message>
    <message>
        <source>Keine Tour in %1</source>
        <translation>Keine Tour in %1</translation>
    </message>
    <message>
        <source>GPX-Datei importieren</source>
        <translation>GPX-Datei importieren</translation>
    </message>
    <message>
        <source>GPX-Dateien (*.gpx)</source>
        <translation>GPX-Dateien (*.gpx)</translation>
    </message>
    <message>
        <source>Alle Dateien (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Speichern unter</source>
        <translation>Speichern unter</translation>
    </message>
    <message>
        <source>Shapefiles (*.shp)</source>
        <translation>Shapefiles (*.shp)</translation>
    </message>
    <message>
        <source>Gespeichert: %1</source>
        <translation>Gespeichert: %1</translation>
    </message>
    <message>
        <source>Nicht gespeichert: %1</source>
        <translation>Nicht gespeichert: %1</translation>
    </message>
    <message>
        <source>Touren</source>
        <translation>Touren</translation>
    </message>
    <message>
        <source>Aufzeichnung beenden</source>
        <translation>Aufzeichnung beenden</translation>
    </message>
    <message>
        <source>Aufzeichnen</source>
        <translation>Aufzeichnen</translation>
    </message>
    <message numerus="yes">
        <source>%n Position(en)</source>
        <translation>
            <numerusform>%n Position</numerusform>
            <numerusform>%n Positionen</numerusform>
        </translation>
    </message>
    <message>
        <source>GPX-Datei</source>
        <translation>GPX-Datei</translation>
    </message>
    <message>
        <source>Datei…</source>
        <translation>Datei…</translation>
    </message>
    <message>
        <source>Importieren</source>
        <translation>Importieren</translation>
    </message>
    <message>
        <source>Hinfliegen</source>
        <translation>Hinfliegen</translation>
    </message>
    <message>
        <source>Hochladen</source>
        <translation>Hochladen</translation>
    </message>
    <message>
        <source>Wird hochgeladen: %1</source>
        <translation>Wird hochgeladen: %1</translation>
    </message>
    <message>
        <source>Löschen</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Zieldatei (.gpx oder .shp)</source>
        <translation>Zieldatei (.gpx oder .shp)</translation>
    </message>
    <message>
        <source>Als GPX speichern</source>
        <translation>Als GPX speichern</translation>
    </message>
    <message>
        <source>Importiere %1 …</source>
        <translation>Importiere %1 …</translation>
    </message>
    <message>
        <source>Ein Import läuft noch</source>
        <translation>Ein Import läuft noch</translation>
    </message>
    <message>
        <source>Warte auf die erste Position …</source>
        <translation>Warte auf die erste Position …</translation>
    </message>
    <message>
        <source>„%1“ endgültig löschen?</source>
        <translation>„%1“ endgültig löschen?</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Höhen von Statistik und Höhenprofil: aus der Tour</source>
        <translation>Höhen von Statistik und Höhenprofil: aus der Tour</translation>
    </message>
    <message>
        <source>Alle gezeigten als Shapefile speichern</source>
        <translation>Alle gezeigten als Shapefile speichern</translation>
    </message>
    <message>
        <source>%1 existiert bereits.
Soll sie ersetzt werden?</source>
        <translation>%1 existiert bereits.
Soll sie ersetzt werden?</translation>
    </message>
    <message>
        <source>Ersetzen</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>Keine Höhen: Die Tour hat keine, und das Gelände reicht nicht bis zu ihr</source>
        <translation>Keine Höhen: Die Tour hat keine, und das Gelände reicht nicht bis zu ihr</translation>
    </message>
    <message>
        <source>Höhen von Statistik und Höhenprofil: aus dem Gelände; die Tour hat keine Höhen</source>
        <translation>Höhen von Statistik und Höhenprofil: aus dem Gelände; die Tour hat keine Höhen</translation>
    </message>
    <message>
        <source>Höhen der Statistik: aus dem Gelände; das Höhenprofil: aus der Tour</source>
        <translation>Höhen der Statistik: aus dem Gelände; das Höhenprofil: aus der Tour</translation>
    </message>
</context>
<context>
    <name>TrailwiseWelcome</name>
    <message>
        <source>Willkommen in der Community</source>
        <translation>Willkommen in der Community</translation>
    </message>
    <message>
        <source>Mit einem Konto laden Sie Ihre Touren hoch, gleichen sie mit Ihren anderen Geräten ab und teilen Ihre Position live mit Ihrer Gruppe. Anmelden können Sie sich jederzeit unter „Community“.</source>
        <translation>Mit einem Konto laden Sie Ihre Touren hoch, gleichen sie mit Ihren anderen Geräten ab und teilen Ihre Position live mit Ihrer Gruppe. Anmelden können Sie sich jederzeit unter „Community“.</translation>
    </message>
    <message>
        <source>Weiter zur Karte</source>
        <translation>Weiter zur Karte</translation>
    </message>
</context>
<context>
    <name>pistora::DeepsearchAccount</name>
    <message>
        <source>Die Anmeldung ist abgeschaltet: %1 ist keine verschlüsselte Verbindung.</source>
        <translation>Die Anmeldung ist abgeschaltet: %1 ist keine verschlüsselte Verbindung.</translation>
    </message>
</context>
<context>
    <name>pistora::Favorite</name>
    <message>
        <source>Navigation von %1 nach %2</source>
        <translation>Navigation von %1 nach %2</translation>
    </message>
</context>
<context>
    <name>qmlbridge::Community</name>
    <message>
        <source>invalid username/password</source>
        <translation>Benutzername oder Passwort ungültig</translation>
    </message>
</context>
<context>
    <name>qmlbridge::GeoCoordinateString</name>
    <message>
        <source>unbekannt</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>N</source>
        <translation>N</translation>
    </message>
    <message>
        <source>S</source>
        <translation>S</translation>
    </message>
    <message>
        <source>O</source>
        <translation>O</translation>
    </message>
    <message>
        <source>W</source>
        <translation>W</translation>
    </message>
    <message>
        <source>%1 %3 %2 %4</source>
        <translation>%1 %3 %2 %4</translation>
    </message>
    <message>
        <source>, height: %L1m</source>
        <translation>, Höhe: %L1 m</translation>
    </message>
</context>
<context>
    <name>qmlbridge::HeightProfile</name>
    <message>
        <source>Length:</source>
        <translation>Länge:</translation>
    </message>
    <message>
        <source>Elevation:</source>
        <translation>Höhe:</translation>
    </message>
    <message>
        <source>Elevation (ascent):</source>
        <translation>Aufstieg:</translation>
    </message>
    <message>
        <source>Elevation (descent):</source>
        <translation>Abstieg:</translation>
    </message>
    <message>
        <source>Elevation (minimal):</source>
        <translation>Tiefster Punkt:</translation>
    </message>
    <message>
        <source>Elevation (maximal):</source>
        <translation>Höchster Punkt:</translation>
    </message>
</context>
<context>
    <name>qmlbridge::MultiLiveTracking</name>
    <message>
        <source>Brenko Gruppe</source>
        <translation>Brenko Gruppe</translation>
    </message>
</context>
<context>
    <name>qmlbridge::MultiLiveTrackingGroup</name>
    <message>
        <source>Gruppe #%1</source>
        <translation>Gruppe #%1</translation>
    </message>
    <message>
        <source>Einsatz vom %1</source>
        <translation>Einsatz vom %1</translation>
    </message>
</context>
<context>
    <name>qmlbridge::MultiLiveTrackingUser</name>
    <message>
        <source>noch keine Meldungen</source>
        <translation>noch keine Meldungen</translation>
    </message>
    <message>
        <source>heute noch keine</source>
        <translation>heute noch keine</translation>
    </message>
    <message>
        <source>1 Sekunde</source>
        <translation>1 Sekunde</translation>
    </message>
    <message>
        <source>%1 Sekunden</source>
        <translation>%1 Sekunden</translation>
    </message>
    <message>
        <source>%1 Minuten</source>
        <translation>%1 Minuten</translation>
    </message>
</context>
<context>
    <name>qmlbridge::Offline</name>
    <message>
        <source>Das Programm läuft offline: dafür braucht es eine Verbindung zum Server.</source>
        <translation>Das Programm läuft offline: dafür braucht es eine Verbindung zum Server.</translation>
    </message>
</context>
<context>
    <name>qmlbridge::Settings</name>
    <message>
        <source>Einstellungen nicht gespeichert (%1); gespeichert bleibt, was vorher galt</source>
        <translation>Einstellungen nicht gespeichert (%1); gespeichert bleibt, was vorher galt</translation>
    </message>
    <message>
        <source>Schreibfehler</source>
        <translation>Schreibfehler</translation>
    </message>
</context>
<context>
    <name>qmlbridge::Track</name>
    <message>
        <source>activity</source>
        <translation>Aktivität</translation>
    </message>
    <message>
        <source>Dauer:</source>
        <translation>Dauer:</translation>
    </message>
    <message>
        <source>Distanz:</source>
        <translation>Distanz:</translation>
    </message>
    <message>
        <source>elevation (descent):</source>
        <translation>Abstieg:</translation>
    </message>
    <message>
        <source>elevation (ascent):</source>
        <translation>Aufstieg:</translation>
    </message>
    <message>
        <source>maximal elevation</source>
        <translation>Höchster Punkt</translation>
    </message>
    <message>
        <source>minimal elevation</source>
        <translation>Tiefster Punkt</translation>
    </message>
    <message>
        <source>Geschwindigkeit (max):</source>
        <translation>Höchstgeschwindigkeit:</translation>
    </message>
    <message>
        <source>Geschwindigkeit (/):</source>
        <translation>Durchschnittsgeschwindigkeit:</translation>
    </message>
    <message>
        <source>created on</source>
        <translation>Erstellt am</translation>
    </message>
</context>
<context>
    <name>qmlbridge::TrackFileImport</name>
    <message>
        <source>Keine Datei: %1</source>
        <translation>Keine Datei: %1</translation>
    </message>
    <message>
        <source>%1 ist %2 MB groß; GPX-Dateien bis %3 MB werden importiert</source>
        <translation>%1 ist %2 MB groß; GPX-Dateien bis %3 MB werden importiert</translation>
    </message>
    <message>
        <source>Nicht lesbar: %1</source>
        <translation>Nicht lesbar: %1</translation>
    </message>
    <message>
        <source>Keine Tour in %1</source>
        <translation>Keine Tour in %1</translation>
    </message>
    <message>
        <source>%1 ist keine vollständige XML-Datei (Fehler bei Byte %2)</source>
        <translation>%1 ist keine vollständige XML-Datei (Fehler bei Byte %2)</translation>
    </message>
    <message numerus="yes">
        <source>%n Wegpunkt(e) übersprungen: importiert werden nur Touren</source>
        <translation>
            <numerusform>%n Wegpunkt übersprungen: importiert werden nur Touren</numerusform>
            <numerusform>%n Wegpunkte übersprungen: importiert werden nur Touren</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Route(n) übersprungen: importiert werden nur Touren</source>
        <translation>
            <numerusform>%n Route übersprungen: importiert werden nur Touren</numerusform>
            <numerusform>%n Routen übersprungen: importiert werden nur Touren</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 enthält %2 Touren; importiert wurden die ersten %3, %4 ausgelassen</source>
        <translation>%1 enthält %2 Touren; importiert wurden die ersten %3, %4 ausgelassen</translation>
    </message>
    <message>
        <source>%1 enthält %2 Punkte; importiert werden Dateien mit bis zu %3 Punkten</source>
        <translation>%1 enthält %2 Punkte; importiert werden Dateien mit bis zu %3 Punkten</translation>
    </message>
    <message>
        <source>Tour %1, Punkt %2: Zeit „%3“ ist kein Datum; gelesen als 1.1.1970, der Punkt bleibt an seiner Stelle und zählt nicht zu Dauer und Geschwindigkeit</source>
        <translation>Tour %1, Punkt %2: Zeit „%3“ ist kein Datum; gelesen als 1.1.1970, der Punkt bleibt an seiner Stelle und zählt nicht zu Dauer und Geschwindigkeit</translation>
    </message>
    <message>
        <source>Tour %1, Punkt %2: Höhe „%3“ ist keine Zahl; gelesen als 0 m</source>
        <translation>Tour %1, Punkt %2: Höhe „%3“ ist keine Zahl; gelesen als 0 m</translation>
    </message>
    <message>
        <source>Tour %1, Punkt %2: %3 „%4“ ist keine Zahl; gelesen als 0°</source>
        <translation>Tour %1, Punkt %2: %3 „%4“ ist keine Zahl; gelesen als 0°</translation>
    </message>
    <message>
        <source>Breite</source>
        <translation>Breite</translation>
    </message>
    <message>
        <source>Länge</source>
        <translation>Länge</translation>
    </message>
    <message>
        <source>Tour %1: Name von %2 Zeichen auf die ersten %3 gekürzt</source>
        <translation>Tour %1: Name von %2 Zeichen auf die ersten %3 gekürzt</translation>
    </message>
    <message numerus="yes">
        <source>… und %n weitere Namen gekürzt</source>
        <translation>
            <numerusform>… und %n weiterer Name gekürzt</numerusform>
            <numerusform>… und %n weitere Namen gekürzt</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>… und %n weitere Werte ausgelassen</source>
        <translation>
            <numerusform>… und %n weiterer Wert ausgelassen</numerusform>
            <numerusform>… und %n weitere Werte ausgelassen</numerusform>
        </translation>
    </message>
    <message>
        <source>Nicht gespeichert: %1 – der Speicherplatz reicht nicht oder der Ordner ist nicht beschreibbar; die Tour bleibt nur bis zum Beenden</source>
        <translation>Nicht gespeichert: %1 – der Speicherplatz reicht nicht oder der Ordner ist nicht beschreibbar; die Tour bleibt nur bis zum Beenden</translation>
    </message>
</context>
<context>
    <name>qmlbridge::TrackRecorder</name>
    <message>
        <source>Ohne geladene Karte wird nichts aufgezeichnet</source>
        <translation>Ohne geladene Karte wird nichts aufgezeichnet</translation>
    </message>
    <message>
        <source>Keine Positionsquelle gefunden</source>
        <translation>Keine Positionsquelle gefunden</translation>
    </message>
    <message>
        <source>Aufzeichnung %1</source>
        <translation>Aufzeichnung %1</translation>
    </message>
    <message>
        <source>Die Tour der Aufzeichnung gibt es nicht mehr</source>
        <translation>Die Tour der Aufzeichnung gibt es nicht mehr</translation>
    </message>
    <message>
        <source>Kein Zugriff auf die Positionsquelle</source>
        <translation>Kein Zugriff auf die Positionsquelle</translation>
    </message>
    <message>
        <source>Die Positionsquelle ist geschlossen</source>
        <translation>Die Positionsquelle ist geschlossen</translation>
    </message>
    <message>
        <source>Fehler der Positionsquelle</source>
        <translation>Fehler der Positionsquelle</translation>
    </message>
    <message>
        <source>Die Karte wurde geschlossen</source>
        <translation>Die Karte wurde geschlossen</translation>
    </message>
    <message>
        <source>Keine Position empfangen, nichts aufgezeichnet</source>
        <translation>Keine Position empfangen, nichts aufgezeichnet</translation>
    </message>
    <message>
        <source>Die Positionsquelle liefert noch keine Position</source>
        <translation>Die Positionsquelle liefert noch keine Position</translation>
    </message>
    <message>
        <source>%1, nichts aufgezeichnet</source>
        <translation>%1, nichts aufgezeichnet</translation>
    </message>
</context>
<context>
    <name>qmlbridge::WindTurbineLibrary</name>
    <message>
        <source>Neue WEA %1</source>
        <translation>Neue WEA %1</translation>
    </message>
</context>
<context>
    <name>welcome</name>
    <message>
        <source>Bereite den Start der Anwendung vor...</source>
        <translation>Bereite den Start der Anwendung vor...</translation>
    </message>
</context>
</TS>
