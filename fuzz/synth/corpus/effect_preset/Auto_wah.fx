Debut
  Nom "Auto wah"
  Commentaire "The resonance follows the playing level"
  ActiviteResonateur 4
  DebutWah
    FrequenceMin 400
    FrequenceMax 2400
    VolumeMin 5
    VolumeMax 60
    Resonance 75
    Gain 60
  FinWah
Fin
